// The picker's frame with shimmering placeholders, shown while the launch context loads.
export function PickerSkeleton() {
  return (
    <div className="picker picker--loading">
      <div className="picker__topbar">
        <div className="picker__meta">
          <span className="sk sk--chip" />
          <span className="sk sk--chip" />
          <span className="sk sk--title" />
        </div>
      </div>
      <div className="picker__body">
        <nav className="picker__nav" aria-hidden="true">
          {Array.from({ length: 6 }, (_, i) => (
            <span key={i} className="sk sk--nav" />
          ))}
        </nav>
        <aside className="col picker__left">
          <div className="picker__db-head">
            <span className="sk sk--db" />
          </div>
          <div className="col__head">
            <span className="sk sk--search" />
          </div>
          <div className="col__head">
            <span className="sk sk--mode" />
            <span className="sk sk--mode" />
            <span className="sk sk--mode" />
          </div>
          <div className="col__body">
            {Array.from({ length: 4 }, (_, i) => (
              <span key={i} className="sk sk--card" />
            ))}
          </div>
        </aside>
        <div className="splitter" />
        <aside className="col picker__buf">
          <div className="buf-head">
            <span className="sk sk--buf-title" />
          </div>
          <div className="col__body">
            <span className="sk sk--card" />
            <span className="sk sk--card" />
          </div>
        </aside>
      </div>
    </div>
  );
}
