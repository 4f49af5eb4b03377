// Growing text areas.

/** Sets the height to "auto", then to the scroll height when that is above 0. */
export function autosizeTextArea(el: HTMLTextAreaElement | null): void {
  if (!el) return
  el.style.height = 'auto'
  if (el.scrollHeight > 0) el.style.height = `${el.scrollHeight}px`
}

/** Typed or pasted line breaks become spaces (one-line fields). */
export function oneLine(text: string): string {
  return text.replace(/\r\n|\r|\n/g, ' ')
}
