// The grade table: codes and labels, and the order every grade drop-down lists them in.

export interface Grade {
  code: number;
  label: string;
}

/** In the order the entries were added. */
export const DEFAULT_GRADES: Grade[] = [
  [1, "全新未拆封"],
  [2, "轻微使用痕迹"],
  [3, "轻微磨损"],
  [4, "明显磨损"],
  [5, "轻微磕碰"],
  [6, "靓机"],
  [7, "小花靓"],
  [8, "小花"],
  [9, "大花"],
  [10, "97新"],
  [11, "96新"],
  [-3, "99新"],
  [-2, "98新"],
  [-1, "95新"],
  [-4, "9成新"],
].map(([code, label]) => ({ code: code as number, label: label as string }));

/** Codes 0 and above ascending, then the negative codes in the order they were added. */
export function orderGrades(grades: Grade[]): Grade[] {
  const plus = grades.filter((g) => g.code >= 0).sort((a, b) => a.code - b.code);
  return [...plus, ...grades.filter((g) => g.code < 0)];
}

/** The server's grade map as a table; keys that are not whole numbers are skipped. */
export function gradesFromServer(condition: Record<string, unknown>): Grade[] {
  const table = new Map<number, string>();
  for (const [key, label] of Object.entries(condition)) {
    if (!/^-?\d+$/.test(key)) continue;
    table.set(Number(key), String(label));
  }
  return [...table].map(([code, label]) => ({ code, label }));
}
