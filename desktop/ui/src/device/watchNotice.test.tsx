import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { listen, type AppEvent } from "../ipc";
import { useToasts } from "../state/toasts";
import { ToastContainer } from "../components/ToastContainer";
import { DEVICE_WATCH_EVENT, useDeviceWatchNotice, WATCH_BACK_TEXT, WATCH_LOST_TEXT } from "./watchNotice";

const unlisten = vi.fn(async () => {});
vi.mock("../ipc", () => ({ listen: vi.fn(async () => unlisten) }));
const listenMock = vi.mocked(listen);

function Probe() {
  const toast = useToasts();
  useDeviceWatchNotice(toast.show);
  return <ToastContainer toasts={toast.toasts} onClose={toast.close} />;
}

afterEach(cleanup);

describe("device watch notice", () => {
  it("shows one toast when watching is lost and one when it is back; stops listening when gone", async () => {
    const view = render(<Probe />);
    await act(async () => {});
    expect(listenMock).toHaveBeenCalledWith(DEVICE_WATCH_EVENT, expect.any(Function));
    const handler = listenMock.mock.calls[0][1] as (e: AppEvent<unknown>) => void;
    act(() => handler({ event: DEVICE_WATCH_EVENT, id: 1, payload: { watching: false } }));
    expect(screen.getAllByText(WATCH_LOST_TEXT)).toHaveLength(1);
    expect(screen.queryByText(WATCH_BACK_TEXT)).toBeNull();
    act(() => handler({ event: DEVICE_WATCH_EVENT, id: 2, payload: { watching: true } }));
    expect(screen.getAllByText(WATCH_BACK_TEXT)).toHaveLength(1);
    view.unmount();
    expect(unlisten).toHaveBeenCalledTimes(1);
  });
});
