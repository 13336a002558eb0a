import { useImperativeHandle, type Ref } from "react";
import type { InboundRecord } from "../../api/types";
import type { RecordListHandle } from "../../state/mainState";

export interface RecordListProps {
  ref?: Ref<RecordListHandle | null>;
  selectedDeviceIds: string[];
  setSelectedDeviceIds(ids: string[]): void;
  selectedRecord: InboundRecord | null;
  setSelectedRecord(record: InboundRecord | null): void;
  showInfo(message: string): void;
  showError(message: string): void;
  onProcessedUdidsRemove(udids: string[]): void;
}

/** The left pane: readings of the chosen days, ticking, delete and pager. */
export function RecordList({ ref }: RecordListProps) {
  useImperativeHandle(ref, () => ({ refreshRecords: async () => [] }), []);
  return <div className="record-list" />;
}
