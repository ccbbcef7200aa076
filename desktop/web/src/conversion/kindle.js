import { ref } from 'vue';
import { errorText } from '../api/backend-api.js';

export const KINDLE_SENT = 'Sent to Kindle! Check your device.';

// The service answers this when it holds no Kindle address for this installation; the pages
// have no place to enter one, so the toast says what to do.
const KINDLE_NOT_CONFIGURED = 'kindle_not_configured';
const KINDLE_SETUP_HINT = ' (No Kindle address is set up yet: add one to your Quirevane account, then send again.)';

export function kindleFailureText(error) {
  const text = errorText(error);
  return text.includes(KINDLE_NOT_CONFIGURED) ? text + KINDLE_SETUP_HINT : text;
}

/** Delivery of a converted book to the user's Kindle, with its "sending" flag. */
export function useKindleDelivery({ invoke, showStatus }) {
  const sending = ref(false);

  async function sendToKindle(epubPath, bookTitle) {
    sending.value = true;
    try {
      await invoke('send_epub_to_kindle', { epubPath, bookTitle });
      showStatus(KINDLE_SENT, 'success');
    } catch (error) {
      showStatus(kindleFailureText(error), 'error');
    } finally {
      sending.value = false;
    }
  }

  return { sending, sendToKindle };
}
