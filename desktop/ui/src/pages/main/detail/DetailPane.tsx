import { useState, type FormEvent } from "react";
import { inbound } from "../../../api/commands";
import type { InboundItem, InboundRecord } from "../../../api/types";
import { icons } from "../../../settings";
import { mayHaveBeenDone, useSending, WORK_TEXT } from "../../../state/inFlight";
import { shownFailureText } from "../../../state/pageState";
import { usePageState, useSession } from "../../../state/session";
import { GradeSelect, PriceInput } from "../intake/fields";
import type { Grade } from "../intake/grades";
import { IntakeConfirmDialog } from "../intake/IntakeConfirmDialog";
import { digitsOnly, EMPTY_FORM, formFromRecord, itemFromForm, type IntakeForm } from "../intake/intakeRules";
import { recheck } from "../recheck";
import { detailRows } from "./detailRows";

export interface DetailPaneProps {
  grades: Grade[];
  /** The grade table is still loading: the drop-down waits. */
  gradesLoading: boolean;
}

type PriceKey = "purchaseCost" | "peerPrice" | "salePrice";

/** What the open confirmation was opened for: exactly this record and these values are sent. */
interface Confirmation {
  record: InboundRecord;
  item: InboundItem;
}

/** The centre pane: the selected reading's details and the form that takes it into stock. */
export function DetailPane({ grades, gradesLoading: loading }: DetailPaneProps) {
  const session = useSession();
  const record = usePageState((s) => s.selectedRecord);
  const [form, setForm] = useState<IntakeForm>(() => (record ? formFromRecord(record) : EMPTY_FORM));
  const [formFor, setFormFor] = useState(record);
  const [confirming, setConfirming] = useState<Confirmation | null>(null);
  const sending = useSending(session.inFlight);
  // A call under way for the shown record, from this pane or elsewhere: the button says which.
  const busy = (record && sending.get(record.id)) ?? null;

  // Another record selected: the form takes its values, and a confirmation opened for the
  // previous one closes without sending anything.
  if (record !== formFor) {
    setFormFor(record);
    if (record) setForm(formFromRecord(record));
    setConfirming(null);
  }

  if (!record) {
    return (
      <div className="detail-pane">
        <div className="detail-card detail-empty">请选择或检测一个设备查看详情</div>
      </div>
    );
  }

  const setPrice = (key: PriceKey, text: string) => setForm((f) => ({ ...f, [key]: digitsOnly(text) }));

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (busy) return;
    if (form.purchaseCost === "") session.scope().error("请填写采购成本");
    else setConfirming({ record, item: itemFromForm(record.id, form) });
  };

  const send = async (chosen: Confirmation) => {
    setConfirming(null);
    if (session.store.get().selectedRecord !== chosen.record) return;
    const release = session.inFlight.claim([chosen.record.id], "intake");
    if (!release) return;
    const s = session.scope();
    // A record selected meanwhile (a phone plugged in) stays selected with its own values.
    const leave = () => {
      if (s.alive() && session.store.get().selectedRecord?.id === chosen.record.id) {
        s.update({ selectedRecord: null });
        setForm(EMPTY_FORM);
      }
    };
    try {
      let reply;
      try {
        reply = await inbound([chosen.item]);
      } catch (e) {
        s.error(`入库失败: ${shownFailureText(e)}`);
        // The record is looked at again before it can be sent again; taken in after all, it leaves.
        if (mayHaveBeenDone(e) && (await recheck(session, s, "intake", [chosen.record])).length > 0) {
          if (session.store.get().selectedRecord === null) setForm(EMPTY_FORM);
        }
        return;
      }
      s.info(`成功入库 ${reply?.data?.suc_total ?? 0} 台`);
      if (chosen.record.udid !== "") s.removeProcessed([chosen.record.udid]);
      if (s.alive()) await session.refresh();
      leave();
    } finally {
      release();
    }
  };

  const priceField = (key: PriceKey, label: string, required = false) => (
    <label className="intake-field">
      <span className="intake-label">
        {required && <span className="intake-required">*</span>}
        {label}
      </span>
      <PriceInput digitsField className="intake-input" label={label} value={form[key]} onChange={(t) => setPrice(key, t)} />
    </label>
  );

  return (
    <div className="detail-pane">
      <div className="detail-card">
        <div className="detail-heading">
          <span className="detail-bar" />
          <h2 className="detail-title">{record.product_name}</h2>
          {record.color !== "" && <span className="detail-badge">{record.color}</span>}
          {record.storage !== "" && <span className="detail-badge">{record.storage}</span>}
        </div>
        <table className="detail-table">
          <tbody>
            {detailRows(record).map(([l1, v1, l2, v2], i) => (
              <tr key={l1}>
                <th>{l1}</th>
                <td>{v1}</td>
                <th>{l2}</th>
                <td className={i === 8 ? "detail-udid" : undefined}>{v2}</td>
              </tr>
            ))}
          </tbody>
        </table>
        <div className="intake-section">
          <div className="intake-header">
            <img className="intake-icon" src={icons.warehouse} alt="" />
            <h3 className="intake-title">一键入库</h3>
            <span className="intake-hint">本功能可将机器数据快速同步到"Korvane二手数码"小程序</span>
          </div>
          <form className="intake-form" onSubmit={submit}>
            <label className="intake-field">
              <span className="intake-label">
                <span className="intake-required">*</span>成色
              </span>
              <span className="intake-grade-row">
                <GradeSelect
                  className="intake-input"
                  label="成色"
                  grades={grades}
                  value={form.condition}
                  disabled={loading}
                  onChange={(code) => setForm((f) => ({ ...f, condition: code }))}
                />
                {loading && <span className="intake-loading">加载成色列表中...</span>}
              </span>
            </label>
            {priceField("purchaseCost", "采购成本", true)}
            {priceField("peerPrice", "同行价")}
            {priceField("salePrice", "售价")}
            <div className="intake-actions">
              <button type="submit" className="intake-submit" disabled={busy !== null}>
                {busy ? WORK_TEXT[busy] : "确认入库"}
              </button>
            </div>
          </form>
        </div>
      </div>
      {confirming && <IntakeConfirmDialog onCancel={() => setConfirming(null)} onConfirm={() => void send(confirming)} />}
    </div>
  );
}
