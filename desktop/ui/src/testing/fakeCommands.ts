// A fake of the program's commands for page tests: one handler per command name.
import { vi } from "vitest";
import { invoke } from "../ipc";

export type Handler = (args: Record<string, unknown> | undefined) => unknown;

/**
 * Routes every command to its handler; a handler's thrown text becomes the rejection, and so does
 * a reply written `{ reject: text }` (handy in case tables). Unknown names reject.
 */
export function fakeCommands(table: Record<string, Handler>) {
  const mock = vi.mocked(invoke);
  mock.mockReset();
  mock.mockImplementation(async (cmd: string, args?: Record<string, unknown>) => {
    const handler = table[cmd];
    if (!handler) throw `command ${cmd} not found`;
    const reply = await handler(args);
    if (reply && typeof reply === "object" && "reject" in reply) throw (reply as { reject: unknown }).reject;
    return reply;
  });
  return mock;
}

/** The arguments of every call of one command, in order. */
export function callsOf(cmd: string): Record<string, unknown>[] {
  return vi
    .mocked(invoke)
    .mock.calls.filter((c) => c[0] === cmd)
    .map((c) => c[1] ?? {});
}

/** A promise the test settles by hand. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
