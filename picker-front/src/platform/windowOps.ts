export { closeWindow, onFileDrop } from 'front-shared/shell';
