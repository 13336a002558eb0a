// After a failed intake or delete that may still have been done on the server: the list looks again
// before the clerk can act on those records, and what it shows done is treated as done.
import type { InboundRecord } from "../../api/types";
import type { Work } from "../../state/inFlight";
import type { Scope, Session } from "../../state/session";

/**
 * Whether a fresh page shows the work done on a record: a deleted record is gone, a taken one is in
 * stock or gone. An empty page tells nothing (a failed fetch yields one too).
 */
export function shownDone(work: Work, record: InboundRecord, fresh: readonly InboundRecord[]): boolean {
  if (fresh.length === 0) return false;
  const row = fresh.find((r) => r.id === record.id);
  return !row || (work === "intake" && row.state !== 0);
}

/** Done records leave the ticks, the selection and the processed set, as after a success. */
export function settleDone(s: Scope, done: readonly InboundRecord[]) {
  if (done.length === 0) return;
  const ids = new Set(done.map((r) => r.id));
  const udids = [...new Set(done.map((r) => r.udid))].filter((u) => u !== "");
  s.update((st) => ({
    selectedDeviceIds: st.selectedDeviceIds.filter((u) => !udids.includes(u)),
    selectedRecord: st.selectedRecord && ids.has(st.selectedRecord.id) ? null : st.selectedRecord,
  }));
  s.removeProcessed(udids);
}

/** Fetches the list's current page and settles the records it shows done; yields those. */
export async function recheck(session: Session, s: Scope, work: Work, records: readonly InboundRecord[]) {
  const fresh = await session.refresh();
  if (!s.alive()) return [];
  const done = records.filter((r) => shownDone(work, r, fresh));
  settleDone(s, done);
  return done;
}
