import { useState } from "react";
import { remove } from "../../../api/commands";
import type { InboundRecord } from "../../../api/types";
import { ConfirmDialog } from "../../../components/ConfirmDialog";
import { icons } from "../../../settings";
import { mayHaveBeenDone, useSending, WORK_TEXT, workOn } from "../../../state/inFlight";
import { shownFailureText } from "../../../state/pageState";
import { usePageState, useSession, type Scope } from "../../../state/session";
import { BatchIntakeDialog } from "../intake/BatchIntakeDialog";
import type { Grade } from "../intake/grades";
import { recheck } from "../recheck";
import {
  DATE_CHOICES,
  PAGE_SIZES,
  pageCount,
  pageFromField,
  steppedPage,
  tickedRows,
  toggleAll,
  toggleDevice,
  visibleRecords,
} from "./listRules";
import { formatReadTime } from "./readTime";
import { useRecordQuery } from "./useRecordQuery";

export { FETCH_PAUSE_MS } from "./useRecordQuery";

/** One opening of the batch intake dialog. */
interface BatchOpening {
  records: InboundRecord[];
  /** Its records taken in or deleted since it opened. */
  done: ReadonlySet<string>;
}

/** The left pane: readings of the chosen day or keyword, ticking, delete, batch intake and pager. */
export function RecordList({ grades }: { grades: Grade[] }) {
  const session = useSession();
  const selectedDeviceIds = usePageState((s) => s.selectedDeviceIds);
  const selectedRecord = usePageState((s) => s.selectedRecord);
  const query = useRecordQuery();
  const { keyword, dateFilter, pageSize, page, records, total, loading } = query;
  const [toDelete, setToDelete] = useState<InboundRecord[] | null>(null);
  const [batch, setBatch] = useState<BatchOpening | null>(null);
  const sending = useSending(session.inFlight);
  const removing = [...sending.values()].includes("delete");

  const setSelectedDeviceIds = (ids: string[]) => session.store.set({ selectedDeviceIds: ids });
  const setSelectedRecord = (record: InboundRecord | null) => session.store.set({ selectedRecord: record });
  const toast = session.scope();

  const visible = visibleRecords(records, selectedDeviceIds, keyword);
  const ticked = tickedRows(visible, selectedDeviceIds);
  const allTicked = visible.length > 0 && ticked.length === visible.length;
  const count = pageCount(total, pageSize);

  const step = (by: -1 | 1) => {
    const target = steppedPage(page, by, count);
    if (target !== null) query.goToPage(target);
  };
  const editPage = (text: string) => {
    const target = pageFromField(text, count);
    if (target !== null) query.goToPage(target);
  };

  // Records done on the server leave an open batch dialog; one left without rows closes.
  const leaveBatch = (done: InboundRecord[]) =>
    setBatch((current) => {
      if (!current || done.length === 0) return current;
      const ids = new Set([...current.done, ...done.map((r) => r.id)]);
      return current.records.every((r) => ids.has(r.id)) ? null : { ...current, done: ids };
    });

  // One delete at a time, and none for a record another call is under way for: "删除" is disabled
  // until that call has answered.
  const deleteBlocked = removing || workOn(sending, ticked.map((r) => r.id)) !== null;
  const askDelete = () => {
    if (deleteBlocked) return;
    if (ticked.length === 0) toast.error("请选择要删除的机型");
    else setToDelete(ticked);
  };
  const confirmDelete = async (rows: InboundRecord[]) => {
    setToDelete(null);
    if (removing) return;
    const release = session.inFlight.claim(rows.map((r) => r.id), "delete");
    if (!release) return;
    const s = session.scope();
    try {
      try {
        await remove(rows.map((r) => r.id).join(","));
      } catch (e) {
        s.error(`删除失败: ${shownFailureText(e)}`);
        if (mayHaveBeenDone(e)) leaveBatch(await recheck(session, s, "delete", rows));
        return;
      }
      s.info(`成功删除 ${rows.length} 条记录`);
      s.update({ selectedDeviceIds: [], selectedRecord: null });
      s.removeProcessed([...new Set(rows.map((r) => r.udid))]);
      leaveBatch(rows);
      if (s.alive()) await query.refreshRecords();
    } finally {
      release();
    }
  };

  const openBatch = () => {
    if (ticked.length === 0) toast.error("请先选择要入库的设备");
    else setBatch({ records: ticked, done: new Set() });
  };
  // A late answer of a closed dialog closes only its own opening, never one opened since.
  const closeBatch = (records: InboundRecord[]) => setBatch((current) => (current?.records === records ? null : current));
  const batchTaken = async (taken: InboundRecord[], s: Scope) => {
    s.update({ selectedDeviceIds: [], selectedRecord: null });
    s.removeProcessed([...new Set(taken.map((r) => r.udid))]);
    leaveBatch(taken);
    if (s.alive()) await query.refreshRecords();
  };
  const batchUnsure = async (sent: InboundRecord[], s: Scope) => leaveBatch(await recheck(session, s, "intake", sent));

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
            <button type="button" className="record-delete" disabled={deleteBlocked} onClick={askDelete}>
              {removing ? WORK_TEXT.delete : "删除"}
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
            onChange={(e) => query.setKeyword(e.target.value)}
          />
        </div>
        <div className="record-dates" role="radiogroup">
          {DATE_CHOICES.map(([value, label]) => (
            <label key={value} className="record-date">
              <input
                type="radio"
                name="record-date"
                checked={dateFilter === value}
                onChange={() => query.setDateFilter(value)}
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
          onChange={(e) => query.setPageSize(Number(e.target.value))}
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
          records={batch.records}
          grades={grades}
          done={batch.done}
          onTaken={batchTaken}
          onUnsure={batchUnsure}
          onClose={() => closeBatch(batch.records)}
        />
      )}
    </div>
  );
}
