// The record list in tests, in a session of its own, with spies for what it hands out.
import { vi } from "vitest";
import type { InboundRecord } from "../../../api/types";
import { testSession } from "../../../testing/sessionHarness";
import { useGradeTable } from "../intake/useGradeTable";
import { RecordList } from "./RecordList";

export const spies = { showInfo: vi.fn(), showError: vi.fn(), onProcessedUdidsRemove: vi.fn() };

const fresh = () => testSession({ info: spies.showInfo, error: spies.showError, removed: spies.onProcessedUdidsRemove });
let current = fresh();

/** The shared state as the list left it, and the session the list works in. */
export const root = {
  get ticks(): string[] {
    return current.session.store.get().selectedDeviceIds;
  },
  get selected(): InboundRecord | null {
    return current.session.store.get().selectedRecord;
  },
  get session() {
    return current.session;
  },
};

/** A fresh session and spies for the next test. */
export function resetSpies() {
  Object.values(spies).forEach((f) => f.mockReset());
  current = fresh();
}

function List() {
  const { grades } = useGradeTable();
  return <RecordList grades={grades} />;
}

export function ListHarness({ initialTicks = [] }: { initialTicks?: string[] }) {
  if (initialTicks.length > 0 && current.session.store.get().selectedDeviceIds.length === 0) {
    current.session.store.set({ selectedDeviceIds: initialTicks });
  }
  return current.wrap(<List />);
}
