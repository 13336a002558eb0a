// A small external store: the page's shared state, read by components through hooks and written
// by the session and the device flow without passing it down through props.
import { useSyncExternalStore } from "react";

export type Change<S> = Partial<S> | ((state: S) => Partial<S>);

export interface Store<S> {
  get(): S;
  set(change: Change<S>): void;
  subscribe(listener: () => void): () => void;
}

export function createStore<S extends object>(initial: S): Store<S> {
  let state = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => state,
    set(change) {
      const part = typeof change === "function" ? change(state) : change;
      if (Object.entries(part).every(([k, v]) => Object.is(state[k as keyof S], v))) return;
      state = { ...state, ...part };
      listeners.forEach((l) => l());
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/** One value of the store; the component draws again when that value changes. */
export function useStoreValue<S, T>(store: Store<S>, select: (state: S) => T): T {
  const snapshot = () => select(store.get());
  // The build's pre-rendered screens read the same state on the server.
  return useSyncExternalStore(store.subscribe, snapshot, snapshot);
}
