// The page keys of the main window with their navigation entries. The same keys are the
// payload of "navigate_to_page".
export const MAIN_NAV_ITEMS = [
  { id: 'library', label: 'My Library', icon: 'folder' },
  { id: 'plugin', label: 'Tabs', icon: 'puzzle-piece' },
  { id: 'urls', label: 'URLs', icon: 'link' },
  { id: 'pdf', label: 'PDF', icon: 'file-pdf' },
];

export const BOTTOM_NAV_ITEMS = [{ id: 'settings', label: 'Settings', icon: 'settings' }];

export const START_PAGE = 'library';
