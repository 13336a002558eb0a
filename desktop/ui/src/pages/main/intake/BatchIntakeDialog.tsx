import { useState } from "react";
import { inbound } from "../../../api/commands";
import type { InboundRecord } from "../../../api/types";
import { FamilyDialog } from "../../../components/DialogFamily";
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
  /** The list's part of a successful intake: ticks, selection, processed set and a fresh page. */
  onTaken(udids: string[], s: Scope): Promise<void>;
  onClose(): void;
}

export function BatchIntakeDialog({ records, grades, onTaken, onClose }: BatchIntakeDialogProps) {
  const session = useSession();
  const [rows, setRows] = useState<BatchRow[]>(() => records.map((r) => ({ record: { ...r }, ticked: true })));
  const [confirming, setConfirming] = useState(false);
  // One intake at a time: "确认" is disabled until the call has answered.
  const [sending, setSending] = useState(false);

  const update = (index: number, change: (row: BatchRow) => BatchRow) =>
    setRows((list) => list.map((row, i) => (i === index ? change(row) : row)));
  const setField = (index: number, key: PriceKey | "condition", value: number) =>
    update(index, (row) => ({ ...row, record: { ...row.record, [key]: value } }));

  const tickedCount = rows.filter((r) => r.ticked).length;
  const allTicked = rows.length > 0 && tickedCount === rows.length;

  const confirm = () => {
    if (sending) return;
    const refusal = batchRefusal(rows);
    if (refusal) session.scope().error(refusal);
    else setConfirming(true);
  };

  const send = async () => {
    setConfirming(false);
    if (sending) return;
    const s = session.scope();
    const items = batchItems(rows);
    const udids = rows.filter((r) => r.ticked).map((r) => r.record.udid);
    setSending(true);
    try {
      const reply = await inbound(items);
      s.info(`批量入库完成，成功 ${reply?.data?.suc_total ?? 0} 台`);
    } catch (e) {
      s.error(`批量入库失败: ${shownFailureText(e)}`);
      setSending(false);
      return;
    }
    await onTaken(udids, s);
    setSending(false);
    if (s.alive()) onClose();
  };

  const priceCell = (index: number, row: BatchRow, key: PriceKey, label: string) => (
    <td className={`batch-sticky batch-col-${key}`}>
      <PriceInput
        digitsField
        className="batch-price"
        label={label}
        value={row.record[key] ? String(row.record[key]) : ""}
        onChange={(text) => setField(index, key, batchPrice(digitsOnly(text)))}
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
              {rows.map((row, i) => {
                const r = row.record;
                return (
                  <tr key={r.id}>
                    <td className="batch-sticky batch-col-tick">
                      <input
                        type="checkbox"
                        aria-label={`选择 ${r.imei1}`}
                        checked={row.ticked}
                        onChange={() => update(i, (x) => ({ ...x, ticked: !x.ticked }))}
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
                        onChange={(code) => setField(i, "condition", code)}
                      />
                    </td>
                    {priceCell(i, row, "purchase_cost", "采购价")}
                    {priceCell(i, row, "market_price", "同行价")}
                    {priceCell(i, row, "sale_price", "售价")}
                    <td className="batch-sticky batch-col-action">
                      <button
                        type="button"
                        className="batch-remove"
                        onClick={() => setRows((list) => list.filter((_, j) => j !== i))}
                      >
                        删除
                      </button>
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
        <CancelAndConfirm cancel="关闭" onCancel={onClose} onConfirm={confirm} busy={sending} className="batch-footer" />
      </FamilyDialog>
      {confirming && <IntakeConfirmDialog onCancel={() => setConfirming(false)} onConfirm={() => void send()} />}
    </>
  );
}
