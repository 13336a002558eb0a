import { useEffect, useImperativeHandle, useRef, useState, type Ref } from "react";
import { queryInboundRecord, remove } from "../../../api/commands";
import type { InboundRecord } from "../../../api/types";
import { ConfirmDialog } from "../../../components/ConfirmDialog";
import { icons } from "../../../settings";
import type { RecordListHandle } from "../../../state/mainState";
import { shownFailureText } from "../../../state/pageState";
import { BatchIntakeDialog } from "../intake/BatchIntakeDialog";
import { useGradeTable } from "../intake/useGradeTable";
import { latestFetch } from "./latestFetch";
import {
  buildRecordRequest,
  DATE_CHOICES,
  PAGE_SIZES,
  pageCount,
  pageFromField,
  recordPage,
  steppedPage,
  tickedRows,
  toggleAll,
  toggleDevice,
  visibleRecords,
  type DateFilter,
  type RecordPage,
} from "./listRules";
import { formatReadTime } from "./readTime";

export interface RecordListProps {
  ref?: Ref<RecordListHandle | null>;
  selectedDeviceIds: string[];
  setSelectedDeviceIds(ids: string[]): void;
  selectedRecord: InboundRecord | null;
  setSelectedRecord(record: InboundRecord | null): void;
  showInfo(message: string): void;
  showError(message: string): void;
  onProcessedUdidsRemove(udids: string[]): void;
}

export const FETCH_PAUSE_MS = 300;

/** The left pane: readings of the chosen day or keyword, ticking, delete, batch intake and pager. */
export function RecordList(props: RecordListProps) {
  const { ref, selectedDeviceIds, setSelectedDeviceIds, selectedRecord, setSelectedRecord } = props;
  const [keyword, setKeyword] = useState("");
  const [dateFilter, setDateFilter] = useState<DateFilter>("today");
  const [pageSize, setPageSize] = useState(20);
  const [page, setPage] = useState(1);
  const [records, setRecords] = useState<InboundRecord[]>([]);
  const [total, setTotal] = useState(0);
  const [loading, setLoading] = useState(false);
  const [toDelete, setToDelete] = useState<InboundRecord[] | null>(null);
  const [batch, setBatch] = useState<InboundRecord[] | null>(null);
  const { grades } = useGradeTable();

  // A fetch reads the values current when it starts, not those of the drawing that asked for it.
  const now = useRef({ keyword, dateFilter, pageSize, page, showError: props.showError });
  now.current.showError = props.showError;

  const [fetchPage] = useState(() =>
    latestFetch(async (p: number): Promise<InboundRecord[]> => {
      const { keyword, dateFilter, pageSize } = now.current;
      let got: RecordPage = { records: [], total: 0 };
      try {
        got = recordPage(await queryInboundRecord(buildRecordRequest(keyword, dateFilter, p, pageSize)), pageSize);
      } catch (e) {
        now.current.showError(shownFailureText(e));
      }
      setRecords(got.records);
      setTotal(got.total);
      return got.records;
    }, setLoading),
  );

  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const schedule = (p: number) => {
    clearTimeout(timer.current);
    timer.current = setTimeout(() => void fetchPage(p), FETCH_PAUSE_MS);
  };
  const goToPage = (p: number) => {
    now.current.page = p;
    setPage(p);
    schedule(p);
  };

  useEffect(() => {
    void fetchPage(1);
    return () => clearTimeout(timer.current);
  }, [fetchPage]);

  useImperativeHandle(ref, () => ({ refreshRecords: (p?: number) => fetchPage(p || now.current.page) }), [fetchPage]);

  const visible = visibleRecords(records, selectedDeviceIds, keyword);
  const ticked = tickedRows(visible, selectedDeviceIds);
  const allTicked = visible.length > 0 && ticked.length === visible.length;
  const count = pageCount(total, pageSize);

  const changeKeyword = (text: string) => {
    now.current.keyword = text;
    setKeyword(text);
    goToPage(1);
  };
  const changeDate = (filter: DateFilter) => {
    now.current.dateFilter = filter;
    setDateFilter(filter);
    goToPage(1);
  };
  const changePageSize = (size: number) => {
    now.current.pageSize = size;
    setPageSize(size);
    goToPage(1);
  };
  const step = (by: -1 | 1) => {
    const target = steppedPage(page, by, count);
    if (target !== null) goToPage(target);
  };
  const editPage = (text: string) => {
    const target = pageFromField(text, count);
    if (target !== null) goToPage(target);
  };

  const askDelete = () => {
    if (ticked.length === 0) props.showError("请选择要删除的机型");
    else setToDelete(ticked);
  };
  const confirmDelete = async (rows: InboundRecord[]) => {
    setToDelete(null);
    try {
      await remove(rows.map((r) => r.id).join(","));
    } catch (e) {
      props.showError(`删除失败: ${shownFailureText(e)}`);
      return;
    }
    props.showInfo(`成功删除 ${rows.length} 条记录`);
    setSelectedDeviceIds([]);
    setSelectedRecord(null);
    props.onProcessedUdidsRemove([...new Set(rows.map((r) => r.udid))]);
    await fetchPage(now.current.page);
  };

  const openBatch = () => {
    if (ticked.length === 0) props.showError("请先选择要入库的设备");
    else setBatch(ticked);
  };
  const batchTaken = async (udids: string[]) => {
    setSelectedDeviceIds([]);
    setSelectedRecord(null);
    props.onProcessedUdidsRemove(udids);
    await fetchPage(now.current.page);
  };

  let rows;
  if (loading) rows = <p className="record-note">正在加载...</p>;
  else if (visible.length === 0) rows = <p className="record-note">暂无记录数据</p>;
  else
    rows = visible.map((r) => (
      <div
        key={r.id}
        className={selectedRecord?.id === r.id ? "record-card selected" : "record-card"}
        onClick={() => setSelectedRecord(r)}
      >
        <input
          type="checkbox"
          aria-label={`勾选 ${r.product_name}`}
          checked={selectedDeviceIds.includes(r.udid)}
          onClick={(e) => e.stopPropagation()}
          onChange={() => setSelectedDeviceIds(toggleDevice(selectedDeviceIds, r.udid))}
        />
        <div className="record-lines">
          <div className="record-name">{r.product_name}</div>
          <div className="record-imei">{r.imei1}</div>
          <div className="record-time">{formatReadTime(r.read_time)}</div>
        </div>
      </div>
    ));

  return (
    <div className="record-list">
      <div className="record-scroll">
        <div className="record-actions">
          <label className="record-all">
            <input
              type="checkbox"
              checked={allTicked}
              disabled={visible.length === 0}
              onChange={() => setSelectedDeviceIds(toggleAll(visible, selectedDeviceIds))}
            />
            全选
          </label>
          <div className="record-buttons">
            <button type="button" className="record-delete" onClick={askDelete}>
              删除
            </button>
            <button type="button" className="record-intake" onClick={openBatch}>
              入库
            </button>
          </div>
        </div>
        <div className="record-search">
          <img className="record-search-icon" src={icons.search} alt="" />
          <input
            className="record-search-input"
            placeholder="输入产品名称/IMEI码进行搜索"
            value={keyword}
            onChange={(e) => changeKeyword(e.target.value)}
          />
        </div>
        <div className="record-dates" role="radiogroup">
          {DATE_CHOICES.map(([value, label]) => (
            <label key={value} className="record-date">
              <input
                type="radio"
                name="record-date"
                checked={dateFilter === value}
                onChange={() => changeDate(value)}
              />
              {label}
            </label>
          ))}
        </div>
        <div className="record-rows">{rows}</div>
      </div>
      <div className="record-pager">
        <select
          className="record-page-size"
          aria-label="每页条数"
          value={pageSize}
          onChange={(e) => changePageSize(Number(e.target.value))}
        >
          {PAGE_SIZES.map((s) => (
            <option key={s} value={s}>
              {s}条/页
            </option>
          ))}
        </select>
        <div className="record-pager-right">
          <button type="button" className="record-prev" aria-label="上一页" disabled={page === 1} onClick={() => step(-1)}>
            <img src={icons.chevronDown} alt="" />
          </button>
          <input className="record-page" aria-label="当前页" value={page} onChange={(e) => editPage(e.target.value)} />
          <button
            type="button"
            className="record-next"
            aria-label="下一页"
            disabled={page === count}
            onClick={() => step(1)}
          >
            <img src={icons.chevronDown} alt="" />
          </button>
        </div>
      </div>
      {toDelete && (
        <ConfirmDialog
          title="删除确认"
          message={`确认删除选中的 ${toDelete.length} 条设备？`}
          confirmLabel="确认"
          onCancel={() => setToDelete(null)}
          onConfirm={() => void confirmDelete(toDelete)}
        />
      )}
      {batch && (
        <BatchIntakeDialog
          records={batch}
          grades={grades}
          showInfo={props.showInfo}
          showError={props.showError}
          onTaken={batchTaken}
          onClose={() => setBatch(null)}
        />
      )}
    </div>
  );
}
