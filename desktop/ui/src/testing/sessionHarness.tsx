// A page session for tests of one pane: its toasts and its hand-over of processed UDIDs go to spies.
import type { ReactNode } from "react";
import { vi, type Mock } from "vitest";
import { createSession, SessionContext, type Session } from "../state/session";

type Spy = Mock;

export function testSession(spies: { info?: Spy; error?: Spy; warning?: Spy; removed?: Spy } = {}) {
  const session: Session = createSession();
  const toasts = { info: spies.info ?? vi.fn(), error: spies.error ?? vi.fn(), warning: spies.warning ?? vi.fn(), success: vi.fn() };
  const removed = spies.removed ?? vi.fn();
  session.showToastsWith((message, kind) => toasts[kind](message));
  const scope = session.scope;
  session.scope = () => {
    const s = scope();
    return {
      ...s,
      removeProcessed: (udids: string[]) => {
        if (s.alive()) removed(udids);
        s.removeProcessed(udids);
      },
    };
  };
  const wrap = (ui: ReactNode) => <SessionContext.Provider value={session}>{ui}</SessionContext.Provider>;
  return { session, toasts, removed, wrap };
}
