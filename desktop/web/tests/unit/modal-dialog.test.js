import { afterEach, describe, expect, it } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import ModalDialog from '../../src/components/ModalDialog.vue';

// How webviews report Tab: by its key, or (WebKitGTK under X11, with Shift) by code and key code
// under the key "Unidentified".
const TAB_REPORTS = [
  ['the key', { key: 'Tab', code: 'Tab', keyCode: 9 }],
  ['the code', { key: 'Unidentified', code: 'Tab', keyCode: 9 }],
  ['the key code', { key: 'Unidentified', code: '', keyCode: 9 }],
];

describe('ModalDialog', () => {
  let wrapper;
  afterEach(() => wrapper?.unmount());

  const openDialog = async () => {
    wrapper = mount(ModalDialog, {
      attachTo: document.body,
      slots: { default: '<button class="first">Cancel</button><button class="last">Delete</button>' },
    });
    await flushPromises();
    return { first: wrapper.find('.first').element, last: wrapper.find('.last').element };
  };
  const press = (report, shiftKey) => {
    const event = new KeyboardEvent('keydown', { ...report, shiftKey, bubbles: true, cancelable: true });
    document.activeElement.dispatchEvent(event);
    return event;
  };

  it.each(TAB_REPORTS)('keeps Tab and Shift+Tab inside when Tab is told by %s', async (_name, report) => {
    const { first, last } = await openDialog();
    expect(document.activeElement).toBe(first);

    const backwards = press(report, true);
    expect(backwards.defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(last);
    const forwards = press(report, false);
    expect(forwards.defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(first);
  });

  it('lets other keys through', async () => {
    const { first } = await openDialog();
    expect(press({ key: 'Unidentified', code: 'KeyQ', keyCode: 81 }, true).defaultPrevented).toBe(false);
    expect(document.activeElement).toBe(first);
  });
});
