import { describe, expect, it } from "vitest";
import { createInFlight, mayHaveBeenDone, workOn } from "./inFlight";

describe("records under way", () => {
  it("a claim blocks any other that shares a record until it is released, once", () => {
    const inFlight = createInFlight();
    const release = inFlight.claim(["a", "b"], "intake")!;
    expect(inFlight.claim(["c", "b"], "delete")).toBeNull();
    const other = inFlight.claim(["c"], "delete")!;
    expect(workOn(inFlight.store.get().work, ["x", "c", "a"])).toBe("delete");
    release();
    release(); // a second release must not drop a later claim of the same record
    const again = inFlight.claim(["a"], "delete");
    expect(again).not.toBeNull();
    release();
    expect(workOn(inFlight.store.get().work, ["a", "b", "c"])).toBe("delete");
    other();
    again!();
    expect(inFlight.store.get().work.size).toBe(0);
  });
});

describe("whether a failed call may have been done", () => {
  const url = "HTTP 请求错误: 请求失败: error sending request for url (http://127.0.0.1:9/xw/api/qz/desktop/Inbound): ";
  it.each<[string, boolean]>([
    // The request may have reached the server.
    [url + "Operation timed out after 10001 milliseconds with 0 bytes received", true],
    [url + "operation timed out", true],
    ["HTTP 请求错误: 请求失败: http://127.0.0.1:9/Inbound: status code 502", true],
    ["HTTP 请求错误: 读取响应失败: response body exceeds 10485760 bytes", true],
    ["HTTP 请求错误: <html>", true],
    ["HTTP 请求错误: ", true],
    ["API 返回错误: HTTP 304: ", true],
    ["IO 错误: broken pipe", true],
    ["Error: something unforeseen", true],
    // Nothing was sent, or the server refused in its own answer.
    [url + "Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server", false],
    [url + "Could not resolve host: api.example", false],
    ["HTTP 请求错误: 请求失败: builder error for url (/Inbound): relative URL without a base", false],
    ["配置错误: 未找到登录信息", false],
    ["JSON 解析错误: invalid value: integer `3000000000`, expected i32", false],
    ["API 返回错误: 记录已入库", false],
  ])("%s: %s", (failure, maybe) => {
    expect(mayHaveBeenDone(failure)).toBe(maybe);
  });
});
