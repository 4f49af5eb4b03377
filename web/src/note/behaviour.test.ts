import { describe, expect, it } from 'vitest'
import { DOMParser as SchemaParser } from '@tiptap/pm/model'
import { isLinkModifier, looksLikeMarkdown, neutralizeEventHandlers } from './behaviour'
import { noteSchema } from './schema'

describe('pasted text that looks like Markdown', () => {
  it.each([
    ['# Title', true],
    ['   ### Third level', true],
    ['#### Four hashes', false],
    ['    # four blanks first', false],
    ['- item', true],
    ['* item', true],
    ['+ item', true],
    ['12. item', true],
    ['3) item', true],
    ['> quoted', true],
    ['```\ncode\n```', true],
    ['~~~', true],
    ['---', true],
    ['***', true],
    ['some **bold** text', true],
    ['some __bold__ text', true],
    ['~~struck~~', true],
    ['run `npm ci` first', true],
    ['[docs](https://example.com)', true],
    ['*italic* here', true],
    ['an *italic*, then more', true],
    ['a*b*c', false],
    ['2 * 3 * 4', false],
    ['plain words, nothing more', false],
    ['-not a list', false],
    ['1.5 litres', false],
    ['email me@example.com', false],
    ['<img src=x onerror=alert(1)>', false],
  ])('%j: %s', (text, markdown) => {
    expect(looksLikeMarkdown(text)).toBe(markdown)
  })
})

describe('the link modifier', () => {
  it.each([
    [{ metaKey: true, ctrlKey: false }, true, true],
    [{ metaKey: false, ctrlKey: true }, true, false],
    [{ metaKey: false, ctrlKey: true }, false, true],
    [{ metaKey: true, ctrlKey: false }, false, false],
  ])('%j on a Mac %s: %s', (event, mac, opens) => {
    expect(isLinkModifier(event, mac)).toBe(opens)
  })
})

describe('headings in pasted HTML', () => {
  it('keeps the level our own markup carries, and caps others at 3', () => {
    const html = document.createElement('div')
    html.innerHTML = '<h1>a</h1><h2>b</h2><h3 data-level="2">c</h3><h4 data-level="1">d</h4><h5 data-level="3">e</h5><h6>f</h6><h3>g</h3>'
    const doc = SchemaParser.fromSchema(noteSchema).parse(html)
    const levels: [string, number][] = []
    doc.forEach((node) => levels.push([node.textContent, node.attrs.level]))
    expect(levels).toEqual([['a', 1], ['b', 2], ['c', 2], ['d', 1], ['e', 3], ['f', 3], ['g', 3]])
  })
})

describe('event handlers in pasted HTML', () => {
  it.each([
    ['<img src=x onerror=alert(1)>', '<img src=x data-x-onerror=alert(1)>'],
    ['<IMG SRC=x ONERROR="alert(1)">', '<IMG SRC=x data-x-ONERROR="alert(1)">'],
    ['<img/onerror=alert(1)>', '<img/data-x-onerror=alert(1)>'],
    ['<img src="a>b"onerror=\'x\' alt=y>', '<img src="a>b"data-x-onerror=\'x\' alt=y>'],
    ['<input disabled onfocus = "x" autofocus>', '<input disabled data-x-onfocus = "x" autofocus>'],
    ['<p title="onclick=x">say onclick=hi <b>now</b></p>', '<p title="onclick=x">say onclick=hi <b>now</b></p>'],
    ['<!-- <img onerror=x> --><p>a < b</p>', '<!-- <img onerror=x> --><p>a < b</p>'],
    ['<a href="https://example.com" onmouseover=x>ok</a>', '<a href="https://example.com" data-x-onmouseover=x>ok</a>'],
  ])('%j', (html, cleaned) => {
    expect(neutralizeEventHandlers(html)).toBe(cleaned)
  })

  it('leaves no handler for the browser to parse', () => {
    const holder = document.createElement('template')
    holder.innerHTML = neutralizeEventHandlers('<img src=x onerror=a><svg onload=b><div/onclick=c>"<p"onpointerdown=d>')
    const handlers = [...holder.content.querySelectorAll('*')].flatMap((el) => [...el.attributes].filter((a) => /^on/i.test(a.name)))
    expect(handlers).toEqual([])
  })
})
