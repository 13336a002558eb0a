import { describe, expect, it } from "vitest";
import { latestFetch } from "./latestFetch";

/** A fetch whose runs end only when the test says so. */
function controlled() {
  const runs: { page: number; finish(rows: string[]): void }[] = [];
  const busy: boolean[] = [];
  const fetch = latestFetch(
    (page: number) => new Promise<string[]>((finish) => runs.push({ page, finish })),
    (b) => busy.push(b),
  );
  return { runs, busy, fetch };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe("one fetch at a time, latest request kept", () => {
  it("a request during a fetch runs after it, and its caller gets that fetch's rows", async () => {
    const { runs, busy, fetch } = controlled();
    const first = fetch(1);
    const second = fetch(1);
    expect(runs.map((r) => r.page)).toEqual([1]); // nothing sent while one runs
    runs[0].finish(["old"]);
    expect(await first).toEqual(["old"]);
    await settle();
    expect(runs.map((r) => r.page)).toEqual([1, 1]);
    runs[1].finish(["new"]);
    expect(await second).toEqual(["new"]);
    expect(busy).toEqual([true, false]);
  });

  it("several requests during a fetch make one more fetch, of the latest page, answering them all", async () => {
    const { runs, fetch } = controlled();
    void fetch(1);
    const waiting = [fetch(2), fetch(3), fetch(4)];
    runs[0].finish(["p1"]);
    await settle();
    expect(runs.map((r) => r.page)).toEqual([1, 4]);
    runs[1].finish(["p4"]);
    expect(await Promise.all(waiting)).toEqual([["p4"], ["p4"], ["p4"]]);
    await settle();
    expect(runs).toHaveLength(2);
  });

  it("a request after the chain ended starts a fresh fetch at once", async () => {
    const { runs, busy, fetch } = controlled();
    const a = fetch(1);
    runs[0].finish(["a"]);
    await a;
    await settle();
    const b = fetch(2);
    expect(runs.map((r) => r.page)).toEqual([1, 2]);
    runs[1].finish(["b"]);
    expect(await b).toEqual(["b"]);
    expect(busy).toEqual([true, false, true, false]);
  });
});
