// What the PDF page derives from its state: the file's name and size text, the proposed title,
// the checks before a conversion and the request it sends.

/** 250 MiB: the largest PDF the page accepts. */
export const MAX_PDF_BYTES = 250 * 1024 * 1024;

const SIZE_UNITS = ['Bytes', 'KB', 'MB', 'GB'];

/** "0 Bytes", "1.5 KB", "250 MB": two decimals at most, trailing zeros dropped. */
export function sizeText(size) {
  if (size === 0) return '0 Bytes';
  const exponent = Math.floor(Math.log(size) / Math.log(1024));
  const unit = Math.min(Math.max(exponent, 0), SIZE_UNITS.length - 1);
  return `${parseFloat((size / 1024 ** unit).toFixed(2))} ${SIZE_UNITS[unit]}`;
}

/** The last component of a path in either separator style, "unknown.pdf" when there is none. */
export const fileNameOfPath = (path) => path.split(/[/\\]/).pop() || 'unknown.pdf';

/** The title proposed for a picked file: its name without a final ".pdf" in any letter case. */
export const titleFromFileName = (name) => name.replace(/\.pdf$/i, '');

/** Why the page count is missing, after a failed count: the count's own error text. */
export const countFailureText = (reason) => `The page count of this PDF could not be read: ${reason}`;

/** The toast text that stops a conversion, or null when the form may be converted. */
export function conversionRefusal({ file, path, title, startPage, endPage, pageCount, countError = null }) {
  if (!file || !path || title.trim() === '') return 'Please select a PDF file and provide an ebook title';
  if (countError !== null) return countFailureText(countError);
  if (startPage < 1 || startPage > pageCount) return `Start page must be between 1 and ${pageCount}`;
  if (endPage < startPage || endPage > pageCount) return `End page must be between ${startPage} and ${pageCount}`;
  return null;
}

/** The `PdfRequest` of `convert_pdf_to_epub`; an empty author and the formula list stay out. */
export function pdfRequest({ path, title, author, startPage, endPage, renderFormulas }) {
  const request = { pdf_path: path, ebook_title: title };
  if (author !== '') request.ebook_author = author;
  request.start_page = startPage;
  request.end_page = endPage;
  request.render_formulas = renderFormulas;
  return request;
}
