/** The right pane: the shop's name and QR code from the login record. */
export function HelpPane() {
  return <div className="help-pane" />;
}
