import { useState } from "react";
import { inbound } from "../../../api/commands";
import type { InboundRecord } from "../../../api/types";
import { FamilyDialog } from "../../../components/DialogFamily";
import { mayHaveBeenDone, useSending, WORK_TEXT, workOn } from "../../../state/inFlight";
import { shownFailureText } from "../../../state/pageState";
import { useSession, type Scope } from "../../../state/session";
import { orText, UNKNOWN } from "../detail/detailRows";
import { GradeSelect, PriceInput } from "./fields";
import type { Grade } from "./grades";
import { CancelAndConfirm, IntakeConfirmDialog } from "./IntakeConfirmDialog";
import { batchItems, batchPrice, batchRefusal, digitsOnly, type BatchRow } from "./intakeRules";

type PriceKey = "purchase_cost" | "market_price" | "sale_price";

export interface BatchIntakeDialogProps {
  /** The ticked visible records, in list order; read once, when the dialog opens. */
  records: InboundRecord[];
  grades: Grade[];
  /** Records taken in or deleted since the dialog opened: their rows leave it. */
  done: ReadonlySet<string>;
  /** The list's part of a successful intake: ticks, selection, processed set and a fresh page. */
  onTaken(records: InboundRecord[], s: Scope): Promise<void>;
  /** After a failure that may still have been done: the list looks at these records again. */
  onUnsure(records: InboundRecord[], s: Scope): Promise<void>;
  onClose(): void;
}

export function BatchIntakeDialog({ records, grades, done, onTaken, onUnsure, onClose }: BatchIntakeDialogProps) {
  const session = useSession();
  const sending = useSending(session.inFlight);
  const [allRows, setRows] = useState<BatchRow[]>(() => records.map((r) => ({ record: { ...r }, ticked: true })));
  const [confirming, setConfirming] = useState(false);
  const rows = allRows.filter((r) => !done.has(r.record.id));

  const update = (id: string, change: (row: BatchRow) => BatchRow) =>
    setRows((list) => list.map((row) => (row.record.id === id ? change(row) : row)));
  const setField = (id: string, key: PriceKey | "condition", value: number) =>
    update(id, (row) => ({ ...row, record: { ...row.record, [key]: value } }));

  const tickedCount = rows.filter((r) => r.ticked).length;
  const allTicked = rows.length > 0 && tickedCount === rows.length;
  // A row under way (sent from this dialog, an earlier opening of it, the detail pane or a delete)
  // keeps what was sent, and "确认" waits until that call has answered.
  const rowWork = (row: BatchRow) => sending.get(row.record.id) ?? null;
  const busy = workOn(sending, rows.filter((r) => r.ticked).map((r) => r.record.id));
  const anyBusy = rows.some((r) => rowWork(r) !== null);

  const confirm = () => {
    if (busy) return;
    const refusal = batchRefusal(rows);
    if (refusal) session.scope().error(refusal);
    else setConfirming(true);
  };

  const send = async () => {
    setConfirming(false);
    const sent = rows.filter((r) => r.ticked).map((r) => r.record);
    const release = session.inFlight.claim(sent.map((r) => r.id), "intake");
    if (!release) return;
    const s = session.scope();
    try {
      let reply;
      try {
        reply = await inbound(batchItems(rows));
      } catch (e) {
        s.error(`批量入库失败: ${shownFailureText(e)}`);
        if (mayHaveBeenDone(e)) await onUnsure(sent, s);
        return;
      }
      s.info(`批量入库完成，成功 ${reply?.data?.suc_total ?? 0} 台`);
      await onTaken(sent, s);
      if (s.alive()) onClose();
    } finally {
      release();
    }
  };

  const priceCell = (row: BatchRow, key: PriceKey, label: string) => (
    <td className={`batch-sticky batch-col-${key}`}>
      <PriceInput
        digitsField
        className="batch-price"
        label={label}
        disabled={rowWork(row) !== null}
        value={row.record[key] ? String(row.record[key]) : ""}
        onChange={(text) => setField(row.record.id, key, batchPrice(digitsOnly(text)))}
      />
    </td>
  );

  return (
    <>
      <FamilyDialog onClose={onClose} className="batch-box" label="批量确认入库">
        <div className="batch-header">
          <h2 className="batch-title">批量确认入库</h2>
          <button type="button" className="batch-close" aria-label="关闭" onClick={onClose}>
            ×
          </button>
        </div>
        <div className="batch-status">
          已选 <span className="batch-count">{tickedCount}</span> 条
        </div>
        <div className="batch-table-wrap">
          <table className="batch-table">
            <thead>
              <tr>
                <th className="batch-sticky batch-col-tick">
                  <input
                    type="checkbox"
                    aria-label="全部"
                    checked={allTicked}
                    disabled={anyBusy}
                    onChange={() => setRows((list) => list.map((r) => ({ ...r, ticked: !allTicked })))}
                  />
                </th>
                <th>IMEI</th>
                <th>型号</th>
                <th>内存</th>
                <th>颜色</th>
                <th>版本</th>
                <th>保修</th>
                <th>电池健康</th>
                <th>读取时间</th>
                <th className="batch-sticky batch-col-condition batch-required">成色 *</th>
                <th className="batch-sticky batch-col-purchase_cost batch-required">采购价 *</th>
                <th className="batch-sticky batch-col-market_price">同行价</th>
                <th className="batch-sticky batch-col-sale_price">售价</th>
                <th className="batch-sticky batch-col-action">操作</th>
              </tr>
            </thead>
            <tbody>
              {rows.map((row) => {
                const r = row.record;
                const work = rowWork(row);
                return (
                  <tr key={r.id}>
                    <td className="batch-sticky batch-col-tick">
                      <input
                        type="checkbox"
                        aria-label={`选择 ${r.imei1}`}
                        checked={row.ticked}
                        disabled={work !== null}
                        onChange={() => update(r.id, (x) => ({ ...x, ticked: !x.ticked }))}
                      />
                    </td>
                    <td>{r.imei1}</td>
                    <td>{orText(r.product_name, "-")}</td>
                    <td>{orText(r.storage, "-")}</td>
                    <td>{orText(r.color, "-")}</td>
                    <td>{orText(r.system_version, "-")}</td>
                    <td>{orText(r.warranty_period, UNKNOWN)}</td>
                    <td>{r.battery_health}%</td>
                    <td>{orText(r.read_time, "-")}</td>
                    <td className="batch-sticky batch-col-condition">
                      <GradeSelect
                        className="batch-grade"
                        label="成色"
                        grades={grades}
                        value={r.condition}
                        disabled={work !== null}
                        onChange={(code) => setField(r.id, "condition", code)}
                      />
                    </td>
                    {priceCell(row, "purchase_cost", "采购价")}
                    {priceCell(row, "market_price", "同行价")}
                    {priceCell(row, "sale_price", "售价")}
                    <td className="batch-sticky batch-col-action">
                      {work ? (
                        <span className="batch-row-work">{WORK_TEXT[work]}</span>
                      ) : (
                        <button
                          type="button"
                          className="batch-remove"
                          onClick={() => setRows((list) => list.filter((x) => x.record.id !== r.id))}
                        >
                          删除
                        </button>
                      )}
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
        <CancelAndConfirm
          cancel="关闭"
          onCancel={onClose}
          onConfirm={confirm}
          busy={busy && WORK_TEXT[busy]}
          className="batch-footer"
        />
      </FamilyDialog>
      {confirming && <IntakeConfirmDialog onCancel={() => setConfirming(false)} onConfirm={() => void send()} />}
    </>
  );
}
