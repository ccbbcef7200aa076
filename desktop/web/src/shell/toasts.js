import { ref } from 'vue';

export const TOAST_DURATION_MS = 5000;

/**
 * The shell's toast. Each shown toast starts its own timer and none is cancelled, so a toast
 * shown shortly after another goes when the earlier timer fires.
 */
export function useToast() {
  const message = ref('');
  const type = ref('info');

  function showStatus(text, kind = 'info') {
    if (kind === 'info') return;
    message.value = text;
    type.value = kind;
    setTimeout(() => {
      message.value = '';
    }, TOAST_DURATION_MS);
  }

  const dismiss = () => {
    message.value = '';
  };

  return { message, type, showStatus, dismiss };
}
