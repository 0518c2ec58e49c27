// Shown when the page has no act to work on: the picker works together with the Excel workbook.
export function LaunchRequiredScreen({ onClose }: { onClose: () => void }) {
  return (
    <div className="launch-required">
      <div className="launch-required__card">
        <h1 className="launch-required__title">Запустите из Excel</h1>
        <p className="launch-required__text">
          Это окно нельзя открыть напрямую — оно работает вместе с Excel и получает данные акта из открытой книги Зентаро ИД.
        </p>
        <p className="launch-required__steps">Откройте ваш Excel-файл Зентаро ИД</p>
        <p className="launch-required__steps">
          Двойным кликом щёлкните на ячейки материалов / исполнительных схем / протоколов / РД / НТД
        </p>
        <button type="button" className="launch-required__close" onClick={onClose}>
          Закрыть окно
        </button>
      </div>
    </div>
  );
}
