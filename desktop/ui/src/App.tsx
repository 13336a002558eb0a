import { PageHeader } from "./components/PageHeader";
import { icons } from "./settings";

/** The page root: the header and, for now, the embedded icons. */
export function App() {
  return (
    <div className="app-root">
      <PageHeader />
      <main className="icon-row" data-testid="icons">
        {Object.entries(icons).map(([name, src]) => (
          <img key={name} className="icon-sample" src={src} alt={name} />
        ))}
      </main>
    </div>
  );
}
