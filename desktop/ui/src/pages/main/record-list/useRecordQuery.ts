// The record list's query: its keyword, day, page size and page, the rows of the last fetch, and the
// fetches themselves (one at a time, the scheduled ones after a pause).
import { useEffect, useState } from "react";
import { queryInboundRecord } from "../../../api/commands";
import type { InboundRecord } from "../../../api/types";
import { shownFailureText } from "../../../state/pageState";
import { useSession, type Session } from "../../../state/session";
import { latestFetch } from "./latestFetch";
import { buildRecordRequest, recordPage, type DateFilter, type RecordPage } from "./listRules";

export const FETCH_PAUSE_MS = 300;

export interface Query {
  keyword: string;
  dateFilter: DateFilter;
  pageSize: number;
  page: number;
}

interface Shown {
  setQuery(query: Query): void;
  setRows(records: InboundRecord[], total: number): void;
  setLoading(loading: boolean): void;
}

/**
 * The query outside the drawing: a fetch reads the values current when it starts, not those of the
 * drawing that asked for it; a fetch scheduled again within the pause replaces the earlier one.
 */
export const FIRST_QUERY: Query = { keyword: "", dateFilter: "today", pageSize: 20, page: 1 };

function createRecordQuery(session: Session, shown: Shown) {
  let query = FIRST_QUERY;
  let timer: ReturnType<typeof setTimeout> | undefined;

  const fetchPage = latestFetch(async (p: number): Promise<InboundRecord[]> => {
    const s = session.scope();
    const { keyword, dateFilter, pageSize } = query;
    let got: RecordPage = { records: [], total: 0 };
    try {
      got = recordPage(await queryInboundRecord(buildRecordRequest(keyword, dateFilter, p, pageSize)), pageSize);
    } catch (e) {
      s.error(shownFailureText(e));
    }
    shown.setRows(got.records, got.total);
    return got.records;
  }, shown.setLoading);

  return {
    fetchPage,
    /** Fetches the given page (the current one when none or 0) at once and yields its rows. */
    refreshRecords: (page?: number) => fetchPage(page || query.page),
    /** Changes the query; page 1 unless a page is given, fetched after the pause. */
    change(part: Partial<Query>) {
      query = { ...query, page: 1, ...part };
      shown.setQuery(query);
      const page = query.page;
      clearTimeout(timer);
      timer = setTimeout(() => void fetchPage(page), FETCH_PAUSE_MS);
    },
    cancel: () => clearTimeout(timer),
  };
}

export function useRecordQuery() {
  const session = useSession();
  const [records, setRecords] = useState<InboundRecord[]>([]);
  const [total, setTotal] = useState(0);
  const [loading, setLoading] = useState(false);
  const [query, setQuery] = useState<Query>(FIRST_QUERY);
  const [run] = useState(() =>
    createRecordQuery(session, {
      setQuery,
      setRows(list, count) {
        setRecords(list);
        setTotal(count);
      },
      setLoading,
    }),
  );

  useEffect(() => {
    void run.fetchPage(1);
    return run.cancel;
  }, [run]);

  // The root's refresh reaches this list's current page while it is drawn.
  useEffect(() => session.provideRecords(() => run.refreshRecords()), [session, run]);

  return {
    ...query,
    records,
    total,
    loading,
    setKeyword: (keyword: string) => run.change({ keyword }),
    setDateFilter: (dateFilter: DateFilter) => run.change({ dateFilter }),
    setPageSize: (pageSize: number) => run.change({ pageSize }),
    goToPage: (page: number) => run.change({ page }),
    refreshRecords: run.refreshRecords,
  };
}
