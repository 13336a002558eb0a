import { PageHeader } from "../components/PageHeader";
import { RecordList } from "./main/record-list/RecordList";
import { DetailPane } from "./main/detail/DetailPane";
import { HelpPane } from "./main/help/HelpPane";
import { useGradeTable } from "./main/intake/useGradeTable";

export interface MainPageProps {
  userName: string;
  onServiceClick(): void;
  onLogoutClick(): void;
}

/** The header above the three panes: record list, detail pane and help pane. */
export function MainPage({ userName, onServiceClick, onLogoutClick }: MainPageProps) {
  // One grade table per showing of the main page, shared by the intake form and the batch dialog.
  const { grades, loading } = useGradeTable();
  return (
    <div className="main-page">
      <PageHeader userName={userName} onServiceClick={onServiceClick} onLogoutClick={onLogoutClick} />
      <div className="main-content">
        <section className="main-pane-list">
          <RecordList grades={grades} />
        </section>
        <section className="main-pane-detail">
          <DetailPane grades={grades} gradesLoading={loading} />
        </section>
        <section className="main-pane-help">
          <HelpPane />
        </section>
      </div>
    </div>
  );
}
