import { configure } from '@testing-library/dom';

// CI machines may have two busy cores: a reply that takes more than a second to render is slow,
// not wrong.
configure({ asyncUtilTimeout: 5000 });
