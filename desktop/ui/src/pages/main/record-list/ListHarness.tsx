// The record list in tests, with the root's share of its state and spies for what it hands out.
import { useEffect, useState, type Ref } from "react";
import { vi } from "vitest";
import type { InboundRecord } from "../../../api/types";
import type { RecordListHandle } from "../../../state/mainState";
import { RecordList } from "./RecordList";

export const spies = { showInfo: vi.fn(), showError: vi.fn(), onProcessedUdidsRemove: vi.fn() };

/** The root's state as the last drawing left it. */
export const root: { ticks: string[]; selected: InboundRecord | null } = { ticks: [], selected: null };

export function resetSpies() {
  Object.values(spies).forEach((f) => f.mockReset());
}

export function ListHarness({ listRef, initialTicks = [] }: { listRef?: Ref<RecordListHandle | null>; initialTicks?: string[] }) {
  const [ids, setIds] = useState<string[]>(initialTicks);
  const [rec, setRec] = useState<InboundRecord | null>(null);
  useEffect(() => {
    root.ticks = ids;
    root.selected = rec;
  }, [ids, rec]);
  return (
    <RecordList
      ref={listRef}
      selectedDeviceIds={ids}
      setSelectedDeviceIds={setIds}
      selectedRecord={rec}
      setSelectedRecord={setRec}
      {...spies}
    />
  );
}
