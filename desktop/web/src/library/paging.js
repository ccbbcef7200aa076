export const PAGE_SIZE = 10;

export const pageCount = (count) => Math.ceil(count / PAGE_SIZE);

export const rowsOfPage = (books, page) => books.slice((page - 1) * PAGE_SIZE, page * PAGE_SIZE);

/** First and last position (1-based) shown on a page. */
export const shownRange = (count, page) => ({
  from: (page - 1) * PAGE_SIZE + 1,
  to: Math.min(page * PAGE_SIZE, count),
});

/** The page to stay on after the list was reloaded: back to 1 when the page is past the end. */
export const pageAfterReload = (count, page) => ((page - 1) * PAGE_SIZE >= count ? 1 : page);
