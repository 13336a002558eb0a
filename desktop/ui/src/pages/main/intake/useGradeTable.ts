import { useEffect, useState } from "react";
import { queryCondition } from "../../../api/commands";
import { DEFAULT_GRADES, gradesFromServer, orderGrades, type Grade } from "./grades";

/** Loads the grade table once per showing: the server's map when it gives one, else the default. */
export function useGradeTable(): { grades: Grade[]; loading: boolean } {
  const [grades, setGrades] = useState<Grade[]>(() => orderGrades(DEFAULT_GRADES));
  const [loading, setLoading] = useState(true);
  useEffect(() => {
    let live = true;
    // Started inside a promise chain, so a call that throws at once is reported like a rejection.
    Promise.resolve()
      .then(queryCondition)
      .then((reply) => {
        const condition = reply?.code === 0 ? reply.data?.condition : undefined;
        if (live && condition && typeof condition === "object" && !Array.isArray(condition)) {
          setGrades(orderGrades(gradesFromServer(condition)));
        }
      })
      .catch((e) => console.error("获取成色列表失败:", e))
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, []);
  return { grades, loading };
}
