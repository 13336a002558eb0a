const STEPS = [
  "① 请使用数据线将设备连接到电脑；",
  "② 解锁屏幕并在设备点击信任此电脑；",
  "③ 读取设备信息后，完善价格信息，点击一键入库即可；",
  "④ 小程序侧可查看入库数据，选择数据直接确认入库；",
  "⑤ 数据仅保留 3 天，请注意读取后及时操作入库；",
];

/** The five steps and the tip, shown on the login and landing pages. */
export function StepsCard({ className }: { className: string }) {
  return (
    <div className={`steps-card ${className}`}>
      <h3 className="steps-title">操作步骤:</h3>
      <ul className="steps-list">
        {STEPS.map((s) => (
          <li key={s}>{s}</li>
        ))}
      </ul>
      <div className="steps-tip">
        <span className="steps-tip-label">提示：</span>当前仅可读取苹果手机，可以同时插入多台设备
      </div>
    </div>
  );
}
