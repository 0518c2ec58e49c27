import css from '../styles.css?raw';

// The program's own stylesheet in the test's document, so computed styles are the window's
// (jsdom cascades the rules; it lays nothing out). Gives back its removal.
export function addStylesheet(): () => void {
  const style = document.createElement('style');
  style.textContent = css;
  document.head.appendChild(style);
  return () => style.remove();
}
