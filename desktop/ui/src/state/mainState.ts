// The main page's state held by the root and handed to the panes and the device flow.
import { useCallback, useMemo, useRef, useState } from "react";
import type { Device, InboundRecord } from "../api/types";
import { DEVICES_KEY } from "./storage";
import { initialDevices } from "./pageState";

/** What the record list offers the root. */
export interface RecordListHandle {
  /** Fetches the given page (the current one when none or 0) at once and yields its rows. */
  refreshRecords(page?: number): Promise<InboundRecord[]>;
}

function storeDevices(list: Device[]) {
  try {
    if (list.length > 0) localStorage.setItem(DEVICES_KEY, JSON.stringify(list));
    else localStorage.removeItem(DEVICES_KEY);
  } catch (e) {
    console.error("保存设备列表失败:", e);
  }
}

/**
 * Device list, processed set, selection and the refresh operation. Values that handlers read after
 * they waited (device list, processed set, last rows) are also kept in refs, so a handler sees the
 * state current when it resumes rather than the state of the drawing that started it.
 */
export function useMainState() {
  // Not drawn anywhere: kept in a ref and in storage only.
  const devicesRef = useRef<Device[]>(null!);
  devicesRef.current ??= initialDevices();
  const setDevices = useCallback((list: Device[]) => {
    if (devicesRef.current === list) return;
    devicesRef.current = list;
    storeDevices(list);
  }, []);

  // Not drawn anywhere: a ref is enough.
  const processed = useRef(new Set<string>());
  const onProcessedUdidsRemove = useCallback((udids: string[]) => {
    udids.forEach((u) => processed.current.delete(u));
  }, []);

  const [amsDialogOpen, setAmsDialogOpen] = useState(false);
  const [deviceDialogOpen, setDeviceDialogOpen] = useState(false);
  const [selectedDeviceIds, setSelectedDeviceIds] = useState<string[]>([]);
  const [selectedRecord, setSelectedRecord] = useState<InboundRecord | null>(null);
  const clearSelectedRecord = useCallback(() => setSelectedRecord(null), []);

  const recordList = useRef<RecordListHandle | null>(null);
  const lastRows = useRef<InboundRecord[]>([]);
  const refresh = useCallback(async (): Promise<InboundRecord[]> => {
    const list = recordList.current;
    if (!list) {
      console.warn("DeviceList ref 未初始化");
      return [];
    }
    const rows = await list.refreshRecords();
    lastRows.current = rows;
    return rows;
  }, []);

  /** Logout step 5: every piece of the main page's state emptied. */
  const reset = useCallback(() => {
    setDevices([]);
    setSelectedDeviceIds([]);
    setSelectedRecord(null);
    processed.current.clear();
    lastRows.current = [];
    setAmsDialogOpen(false);
    setDeviceDialogOpen(false);
  }, [setDevices]);

  return useMemo(
    () => ({
      devicesRef,
      setDevices,
      processed,
      onProcessedUdidsRemove,
      amsDialogOpen,
      setAmsDialogOpen,
      deviceDialogOpen,
      setDeviceDialogOpen,
      selectedDeviceIds,
      setSelectedDeviceIds,
      selectedRecord,
      setSelectedRecord,
      clearSelectedRecord,
      recordList,
      lastRows,
      refresh,
      reset,
    }),
    [
      setDevices,
      onProcessedUdidsRemove,
      amsDialogOpen,
      deviceDialogOpen,
      selectedDeviceIds,
      selectedRecord,
      clearSelectedRecord,
      refresh,
      reset,
    ],
  );
}

export type MainState = ReturnType<typeof useMainState>;
