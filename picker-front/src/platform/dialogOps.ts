export { openDialog } from 'front-shared/shell';
