// One fetch at a time, without losing what was asked for meanwhile: the latest request waits and runs
// when the running fetch ends, and every caller that waited gets the rows of that later fetch.

interface Waiting<T> {
  page: number;
  callers: ((rows: T) => void)[];
}

/**
 * `run` fetches one page and never rejects (it reports its own failures and yields its fallback).
 * `onBusy` hears when fetching starts and when the last waiting fetch has ended.
 */
export function latestFetch<T>(run: (page: number) => Promise<T>, onBusy: (busy: boolean) => void) {
  let running = false;
  let waiting: Waiting<T> | null = null;

  async function drive(first: Waiting<T>) {
    running = true;
    onBusy(true);
    for (let next: Waiting<T> | null = first; next; next = waiting, waiting = null) {
      const rows = await run(next.page);
      next.callers.forEach((resolve) => resolve(rows));
    }
    running = false;
    onBusy(false);
  }

  return (page: number): Promise<T> =>
    new Promise((resolve) => {
      if (!running) void drive({ page, callers: [resolve] });
      else if (waiting) {
        waiting.page = page;
        waiting.callers.push(resolve);
      } else waiting = { page, callers: [resolve] };
    });
}
