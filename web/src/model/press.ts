// Which pointer presses count as a press on a row (to open it, or to start dragging it).

/** What the rule reads of a pointer press. */
export interface PointerPress {
  pointerType: string
  button: number
  isPrimary: boolean
}

/**
 * A press of the primary pointer and, with a mouse, of its main button: a second finger or a
 * right or middle click is not a press on the row. A pointerdown a script made without saying
 * which pointer it is (isPrimary false) is not one either; its click, which has no press before it,
 * opens the row by itself.
 */
export function isPrimaryPress(press: PointerPress): boolean {
  return press.isPrimary && (press.pointerType !== 'mouse' || press.button === 0)
}
