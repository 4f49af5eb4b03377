import { afterEach, describe, expect, it, vi } from 'vitest'
import { act, press, render, typeInto, type Rendered } from '../components/testRender'
import { ADD_ROW_ID, createSelectionStore, type SelectionStore } from '../stores'
import { AddRow, type AddOutcome } from './AddRow'

let shown: Rendered | null = null
afterEach(() => {
  shown?.unmount()
  shown = null
})

/** An open add row whose submit answers `outcome`, with "buy milk" typed. */
function openRow(outcome: AddOutcome): { selection: SelectionStore; submit: ReturnType<typeof vi.fn>; field(): HTMLTextAreaElement | null } {
  const selection = createSelectionStore()
  const submit = vi.fn((): AddOutcome => outcome)
  shown = render(<AddRow kind="oneoff" label="Add a task" fieldLabel="New task" submit={submit} selection={selection} />)
  act(() => shown!.container.querySelector<HTMLElement>('.qy-row__body')!.click())
  const field = () => shown!.container.querySelector('textarea')
  expect(selection.getState().editing).toBe(ADD_ROW_ID)
  expect(document.activeElement).toBe(field())
  typeInto(field()!, 'buy milk')
  return { selection, submit, field }
}

describe('the add row', () => {
  const cases: { what: string; key: string; init?: KeyboardEventInit; outcome?: AddOutcome; submitted: boolean; editing: string | null; left: string | null }[] = [
    { what: 'Enter submits, empties the field and keeps the row open', key: 'Enter', submitted: true, editing: ADD_ROW_ID, left: '' },
    { what: 'Enter with a line the row closes on closes it', key: 'Enter', outcome: 'close', submitted: true, editing: null, left: null },
    { what: 'Enter hands over to the editor of the row it added', key: 'Enter', outcome: { open: 'r9' }, submitted: true, editing: 'r9', left: null },
    { what: 'a title too long keeps the text and the row', key: 'Enter', outcome: 'refused', submitted: true, editing: ADD_ROW_ID, left: 'buy milk' },
    { what: 'Escape empties and closes without submitting', key: 'Escape', submitted: false, editing: null, left: null },
    { what: 'Enter during a composition is the input method’s', key: 'Enter', init: { isComposing: true }, submitted: false, editing: ADD_ROW_ID, left: 'buy milk' },
    { what: 'Escape during a composition is the input method’s', key: 'Escape', init: { keyCode: 229 }, submitted: false, editing: ADD_ROW_ID, left: 'buy milk' },
  ]
  it.each(cases)('$what', (c) => {
    const { selection, submit, field } = openRow(c.outcome ?? 'stay')
    const e = press(field()!, c.key, c.init)
    expect(submit.mock.calls).toEqual(c.submitted ? [['buy milk']] : [])
    expect(selection.getState().editing).toBe(c.editing)
    expect(field()?.value ?? null).toBe(c.left)
    expect(e.defaultPrevented).toBe(!c.init)
  })

  it('shows a refused title’s error until the text changes', () => {
    const { field } = openRow('refused')
    press(field()!, 'Enter')
    expect(field()!.getAttribute('aria-invalid')).toBe('true')
    expect(shown!.container.querySelector('[role="alert"]')).not.toBeNull()
    typeInto(field()!, 'buy oat milk')
    expect(field()!.hasAttribute('aria-invalid')).toBe(false)
    expect(shown!.container.querySelector('[role="alert"]')).toBeNull()
  })

  it('submits and closes on a press outside it, but not on one inside it or when the title is refused', () => {
    const { selection, submit, field } = openRow('stay')
    act(() => void field()!.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true })))
    expect(submit).not.toHaveBeenCalled()
    act(() => void document.body.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true })))
    expect(submit.mock.calls).toEqual([['buy milk']])
    expect(selection.getState().editing).toBeNull()
    shown!.unmount()

    const refused = openRow('refused')
    act(() => void document.body.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true })))
    expect(refused.selection.getState().editing).toBe(ADD_ROW_ID)
    expect(refused.field()!.value).toBe('buy milk')
  })

  it('publishes no commit: what is typed is not added when another row opens', () => {
    const { selection, submit } = openRow('stay')
    expect(selection.getState().commitEdit).toBeNull()
    act(() => void expect(selection.getState().openRow('t1', { select: true })).toBe(true))
    expect(submit).not.toHaveBeenCalled()
    expect(shown!.container.querySelector('textarea')).toBeNull()
  })
})
