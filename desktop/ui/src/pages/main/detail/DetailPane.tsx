import { useEffect, useRef, useState, type FormEvent } from "react";
import { inbound } from "../../../api/commands";
import type { InboundRecord } from "../../../api/types";
import { icons } from "../../../settings";
import { shownFailureText } from "../../../state/pageState";
import { GradeSelect, PriceInput } from "../intake/fields";
import { IntakeConfirmDialog } from "../intake/IntakeConfirmDialog";
import { digitsOnly, EMPTY_FORM, formFromRecord, itemFromForm, type IntakeForm } from "../intake/intakeRules";
import { useGradeTable } from "../intake/useGradeTable";
import { detailRows } from "./detailRows";

export interface DetailPaneProps {
  selectedRecord: InboundRecord | null;
  clearSelectedRecord(): void;
  showInfo(message: string): void;
  showError(message: string): void;
  onProcessedUdidsRemove(udids: string[]): void;
  refresh(): Promise<InboundRecord[]>;
}

type PriceKey = "purchaseCost" | "peerPrice" | "salePrice";

/** The centre pane: the selected reading's details and the form that takes it into stock. */
export function DetailPane(props: DetailPaneProps) {
  const { selectedRecord: record } = props;
  const { grades, loading } = useGradeTable();
  const [form, setForm] = useState<IntakeForm>(() => (record ? formFromRecord(record) : EMPTY_FORM));
  const [formRecord, setFormRecord] = useState(record);
  const [confirming, setConfirming] = useState(false);
  const [busy, setBusy] = useState(false);
  // The confirmation acts on the record selected when "确认" is pressed, not when the form was drawn.
  const current = useRef(record);
  useEffect(() => {
    current.current = record;
  }, [record]);

  // Another record selected: the form takes its values, dropping what was typed.
  if (record !== formRecord) {
    setFormRecord(record);
    if (record) setForm(formFromRecord(record));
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
    if (form.purchaseCost === "") props.showError("请填写采购成本");
    else setConfirming(true);
  };

  const send = async () => {
    setConfirming(false);
    const chosen = current.current;
    if (!chosen) return;
    setBusy(true);
    try {
      const reply = await inbound([itemFromForm(chosen.id, form)]);
      props.showInfo(`成功入库 ${reply?.data?.suc_total ?? 0} 台`);
    } catch (e) {
      props.showError(`入库失败: ${shownFailureText(e)}`);
      setBusy(false);
      return;
    }
    if (chosen.udid !== "") props.onProcessedUdidsRemove([chosen.udid]);
    await props.refresh();
    props.clearSelectedRecord();
    setForm(EMPTY_FORM);
    setBusy(false);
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
              <button type="submit" className="intake-submit" disabled={busy}>
                {busy ? "入库中..." : "确认入库"}
              </button>
            </div>
          </form>
        </div>
      </div>
      {confirming && <IntakeConfirmDialog onCancel={() => setConfirming(false)} onConfirm={() => void send()} />}
    </div>
  );
}
