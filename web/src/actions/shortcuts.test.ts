import { describe, expect, it } from 'vitest'
import { shortcutFor, shortcutGlyph } from './glyphs'
import { isInteractiveTarget, isTextField, matchShortcuts, shortcutTable, type ShortcutKeyEvent } from './shortcuts'

function fixture() {
  const host = document.createElement('div')
  host.innerHTML = `
    <input id="text">
    <input id="search" type="search">
    <input id="check" type="checkbox">
    <input id="range" type="range">
    <textarea id="area"></textarea>
    <select id="pick"><option>a</option></select>
    <div id="editor" contenteditable="true"><p id="para">x</p></div>
    <div contenteditable="true"><span id="off" contenteditable="false">y</span></div>
    <button id="button"><span id="inButton">b</span></button>
    <a id="link" href="#x">l</a>
    <a id="anchor">no href</a>
    <div role="dialog"><span id="inDialog">d</span></div>
    <div role="gridcell" id="cell"></div>
    <div id="plain"></div>`
  document.body.replaceChildren(host)
  return (id: string) => document.getElementById(id)!
}

describe('isTextField and isInteractiveTarget', () => {
  it.each([
    ['text', true, false],
    ['search', true, false],
    ['check', false, false],
    ['range', false, false],
    ['area', true, false],
    ['pick', true, false],
    ['editor', true, false],
    ['para', true, false],
    ['off', false, false],
    ['button', false, true],
    ['inButton', false, true],
    ['link', false, true],
    ['anchor', false, false],
    ['inDialog', false, true],
    ['cell', false, true],
    ['plain', false, false],
  ])('#%s: text field %s, interactive %s', (id, text, interactive) => {
    const el = fixture()(id)
    expect(isTextField(el)).toBe(text)
    expect(isInteractiveTarget(el)).toBe(interactive)
  })

  it('answers false for no element at all', () => {
    expect(isTextField(null)).toBe(false)
    expect(isTextField(window)).toBe(false)
    expect(isInteractiveTarget(document)).toBe(false)
  })
})

type Keys = Partial<Omit<ShortcutKeyEvent, 'target'>> & { target?: string }

describe('matchShortcuts', () => {
  const cases: Array<[what: string, keys: Keys, mac: boolean, actions: string[]]> = [
    ['T on the page', { code: 'KeyT' }, false, ['nav.today']],
    ['T in a text field types a letter', { code: 'KeyT', target: 'text' }, false, []],
    ['Ctrl+T in a text field', { code: 'KeyT', ctrlKey: true, target: 'text' }, false, ['nav.today']],
    ['Ctrl+Shift+T in a text field', { code: 'KeyT', ctrlKey: true, shiftKey: true, target: 'area' }, false, ['task.toToday']],
    ['⌘T on a Mac', { code: 'KeyT', metaKey: true }, true, ['nav.today']],
    ['Ctrl+T on a Mac matches nothing', { code: 'KeyT', ctrlKey: true }, true, []],
    ['Meta held on Linux matches nothing', { code: 'KeyK', ctrlKey: true, metaKey: true }, false, []],
    ['Escape: both rows, in table order', { code: 'Escape' }, false, ['settings.close', 'task.deselect']],
    ['Escape in a text field reaches no row', { code: 'Escape', target: 'text' }, false, []],
    ['Space on a button presses the button', { code: 'Space', target: 'button' }, false, []],
    ['Space on the page toggles', { code: 'Space', target: 'plain' }, false, ['task.toggle']],
    ['Enter inside a dialog', { code: 'Enter', target: 'inDialog' }, false, []],
    ['NumpadEnter on the page', { code: 'NumpadEnter' }, false, ['task.edit']],
    ['held ArrowLeft repeats', { code: 'ArrowLeft', repeat: true }, false, ['nav.prevDay']],
    ['auto-repeated Ctrl+Z does not run', { code: 'KeyZ', ctrlKey: true, repeat: true }, false, []],
    ['Ctrl+Z', { code: 'KeyZ', ctrlKey: true }, false, ['edit.undo']],
    ['Ctrl+Shift+Z', { code: 'KeyZ', ctrlKey: true, shiftKey: true }, false, ['edit.redo']],
    ['Alt+ArrowUp is no plain ArrowUp', { code: 'ArrowUp', altKey: true }, false, ['task.moveUp']],
    ['ArrowUp with Shift matches nothing', { code: 'ArrowUp', shiftKey: true }, false, []],
    ['Ctrl+Backspace on a checkbox still deletes', { code: 'Backspace', ctrlKey: true, target: 'check' }, false, ['task.delete']],
    ['Ctrl+K while composing', { code: 'KeyK', ctrlKey: true, isComposing: true }, false, []],
    ['a key the IME takes (229)', { code: 'KeyK', ctrlKey: true, keyCode: 229 }, false, []],
    ['Ctrl+, in a text field', { code: 'Comma', ctrlKey: true, target: 'editor' }, false, ['settings.toggle']],
  ]

  it.each(cases)('%s', (_what, keys, mac, actions) => {
    const get = fixture()
    const event: ShortcutKeyEvent = {
      code: keys.code ?? '',
      metaKey: keys.metaKey ?? false,
      ctrlKey: keys.ctrlKey ?? false,
      shiftKey: keys.shiftKey ?? false,
      altKey: keys.altKey ?? false,
      repeat: keys.repeat ?? false,
      isComposing: keys.isComposing,
      keyCode: keys.keyCode,
      target: keys.target ? get(keys.target) : document.body,
    }
    expect(matchShortcuts(event, mac).map((r) => r.action)).toEqual(actions)
  })
})

describe('shortcut glyphs', () => {
  it('reads every row as the Mac and the Linux glyph', () => {
    const mac = shortcutTable.map((r) => shortcutGlyph(r, true))
    const linux = shortcutTable.map((r) => shortcutGlyph(r, false))
    expect(mac).toEqual([
      '←', '→', '⌘[', '⌘]', 'T', '⌘T', '⌘1', '⌘2', '⌘3', '⌘4', '↑', '↓', '⎋', '⎋', '⌘N', 'Space', '↩', '↩',
      '⌘⌫', '⌘⌦', '⌥↑', '⌥↓', '⌘D', '⇧⌘T', '⌘Z', '⇧⌘Z', '⌘K', '⇧⌘A', '⌘,',
    ])
    expect(linux).toEqual([
      '←', '→', 'Ctrl+[', 'Ctrl+]', 'T', 'Ctrl+T', 'Ctrl+1', 'Ctrl+2', 'Ctrl+3', 'Ctrl+4', '↑', '↓', 'Esc', 'Esc',
      'Ctrl+N', 'Space', 'Enter', 'Enter', 'Ctrl+Backspace', 'Ctrl+Delete', 'Alt+↑', 'Alt+↓', 'Ctrl+D',
      'Ctrl+Shift+T', 'Ctrl+Z', 'Ctrl+Shift+Z', 'Ctrl+K', 'Ctrl+Shift+A', 'Ctrl+,',
    ])
  })

  it('gives the first row of an action, or nothing', () => {
    expect(shortcutFor('nav.prevDay', false)).toBe('←')
    expect(shortcutFor('palette.toggle', false)).toBe('Ctrl+K')
    expect(shortcutFor('palette.toggle', true)).toBe('⌘K')
    expect(shortcutFor('app.quit', false)).toBeUndefined()
    expect(shortcutGlyph({ code: 'KeyT', mod: true, shift: true, alt: true }, false)).toBe('Ctrl+Shift+Alt+T')
    expect(shortcutGlyph({ code: 'KeyT', mod: true, shift: true, alt: true }, true)).toBe('⌥⇧⌘T')
  })
})
