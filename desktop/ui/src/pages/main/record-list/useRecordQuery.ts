// The record list's query: its keyword, day, page size and page, the rows of the last fetch, and the
// fetches themselves (one at a time, the scheduled ones after a pause).
import { useEffect, useRef, useState } from "react";
import { queryInboundRecord } from "../../../api/commands";
import type { InboundRecord } from "../../../api/types";
import { shownFailureText } from "../../../state/pageState";
import { useSession } from "../../../state/session";
import { latestFetch } from "./latestFetch";
import { buildRecordRequest, type DateFilter } from "./listRules";

export const FETCH_PAUSE_MS = 300;

interface Query {
  keyword: string;
  dateFilter: DateFilter;
  pageSize: number;
  page: number;
}

/** A fetch scheduled again within the pause replaces the earlier one. */
function pause(ms: number) {
  let timer: ReturnType<typeof setTimeout> | undefined;
  return {
    schedule(run: () => void) {
      clearTimeout(timer);
      timer = setTimeout(run, ms);
    },
    cancel: () => clearTimeout(timer),
  };
}

export function useRecordQuery() {
  const session = useSession();
  const [query, setQuery] = useState<Query>({ keyword: "", dateFilter: "today", pageSize: 20, page: 1 });
  const [records, setRecords] = useState<InboundRecord[]>([]);
  const [total, setTotal] = useState(0);
  const [loading, setLoading] = useState(false);
  // A fetch reads the values current when it starts, not those of the drawing that asked for it;
  // the handlers below keep this copy, nothing writes it while drawing.
  const latest = useRef(query);
  const [scheduled] = useState(() => pause(FETCH_PAUSE_MS));

  const [fetchPage] = useState(() =>
    latestFetch(async (p: number): Promise<InboundRecord[]> => {
      const s = session.scope();
      const { keyword, dateFilter, pageSize } = latest.current;
      let list: InboundRecord[] = [];
      let count = 0;
      try {
        const reply = await queryInboundRecord(buildRecordRequest(keyword, dateFilter, p, pageSize));
        if (reply?.code === 0 && reply.data) {
          list = reply.data.list ?? [];
          count = reply.data.total || list.length;
        }
      } catch (e) {
        s.error(shownFailureText(e));
      }
      setRecords(list);
      setTotal(count);
      return list;
    }, setLoading),
  );

  useEffect(() => {
    void fetchPage(1);
    return scheduled.cancel;
  }, [fetchPage, scheduled]);

  // The root's refresh reaches this list's current page while it is drawn.
  useEffect(() => session.provideRecords(() => fetchPage(latest.current.page)), [session, fetchPage]);

  /** Changes the query; page 1 unless a page is given, fetched after the pause. */
  const change = (part: Partial<Query>) => {
    const next = { ...latest.current, page: 1, ...part };
    latest.current = next;
    setQuery(next);
    scheduled.schedule(() => void fetchPage(next.page));
  };

  return {
    ...query,
    records,
    total,
    loading,
    setKeyword: (keyword: string) => change({ keyword }),
    setDateFilter: (dateFilter: DateFilter) => change({ dateFilter }),
    setPageSize: (pageSize: number) => change({ pageSize }),
    goToPage: (page: number) => change({ page }),
    /** Fetches the given page (the current one when none or 0) at once and yields its rows. */
    refreshRecords: (page?: number) => fetchPage(page || latest.current.page),
  };
}
