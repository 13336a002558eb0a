import type { InboundRecord } from "../../api/types";

export interface DetailPaneProps {
  selectedRecord: InboundRecord | null;
  clearSelectedRecord(): void;
  showInfo(message: string): void;
  showError(message: string): void;
  onProcessedUdidsRemove(udids: string[]): void;
  refresh(): Promise<InboundRecord[]>;
}

/** The centre pane: the selected reading, the intake form and batch intake. */
export function DetailPane(_: DetailPaneProps) {
  return <div className="detail-pane" />;
}
