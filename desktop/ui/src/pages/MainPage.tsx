import { PageHeader } from "../components/PageHeader";

interface Props {
  userName: string;
  onServiceClick(): void;
  onLogoutClick(): void;
}

/** The header above the three panes: record list, detail pane and help pane. */
export function MainPage({ userName, onServiceClick, onLogoutClick }: Props) {
  return (
    <div className="main-page">
      <PageHeader userName={userName} onServiceClick={onServiceClick} onLogoutClick={onLogoutClick} />
      <div className="main-content">
        <section className="main-pane-list" />
        <section className="main-pane-detail" />
        <section className="main-pane-help" />
      </div>
    </div>
  );
}
