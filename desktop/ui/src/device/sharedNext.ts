const noop = () => {};

/**
 * Runs `run` one at a time; callers that come while it runs share the next run, which starts when
 * the running one ends, so each caller still gets an answer from a run that began after its call.
 * Eight phones plugged in together thus cost two scans instead of eight in a row.
 */
export function sharedNext<T>(run: () => Promise<T>): () => Promise<T> {
  let running: Promise<T> | null = null;
  let next: Promise<T> | null = null;
  const start = () => {
    const p = run();
    running = p;
    const clear = () => {
      if (running === p) running = null;
    };
    p.then(clear, clear);
    return p;
  };
  return () => {
    if (!running) return start();
    next ??= running.then(noop, noop).then(() => {
      next = null;
      return start();
    });
    return next;
  };
}
