import type { RefObject } from "react";
import type { InboundRecord } from "../api/types";
import type { RecordListHandle } from "../state/mainState";
import { PageHeader } from "../components/PageHeader";
import { RecordList } from "./main/record-list/RecordList";
import { DetailPane } from "./main/detail/DetailPane";
import { HelpPane } from "./main/help/HelpPane";

export interface MainPageProps {
  userName: string;
  onServiceClick(): void;
  onLogoutClick(): void;
  recordListRef: RefObject<RecordListHandle | null>;
  selectedDeviceIds: string[];
  setSelectedDeviceIds(ids: string[]): void;
  selectedRecord: InboundRecord | null;
  setSelectedRecord(record: InboundRecord | null): void;
  clearSelectedRecord(): void;
  showInfo(message: string): void;
  showError(message: string): void;
  onProcessedUdidsRemove(udids: string[]): void;
  refresh(): Promise<InboundRecord[]>;
}

/** The header above the three panes: record list, detail pane and help pane. */
export function MainPage(props: MainPageProps) {
  return (
    <div className="main-page">
      <PageHeader userName={props.userName} onServiceClick={props.onServiceClick} onLogoutClick={props.onLogoutClick} />
      <div className="main-content">
        <section className="main-pane-list">
          <RecordList
            ref={props.recordListRef}
            selectedDeviceIds={props.selectedDeviceIds}
            setSelectedDeviceIds={props.setSelectedDeviceIds}
            selectedRecord={props.selectedRecord}
            setSelectedRecord={props.setSelectedRecord}
            showInfo={props.showInfo}
            showError={props.showError}
            onProcessedUdidsRemove={props.onProcessedUdidsRemove}
          />
        </section>
        <section className="main-pane-detail">
          <DetailPane
            selectedRecord={props.selectedRecord}
            clearSelectedRecord={props.clearSelectedRecord}
            showInfo={props.showInfo}
            showError={props.showError}
            onProcessedUdidsRemove={props.onProcessedUdidsRemove}
            refresh={props.refresh}
          />
        </section>
        <section className="main-pane-help">
          <HelpPane />
        </section>
      </div>
    </div>
  );
}
