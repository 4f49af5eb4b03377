// The checked key helpers against a pretend display server that drops or repeats keys and a
// pretend page that shows where they took it.
import assert from 'node:assert/strict'
import { describe, it } from 'node:test'
import { dayNumber, keyUntil, localDate, settleOn, stepDaysByKeys, typeAtEnd, typeOver } from './keys.mjs'

/**
 * A display and a page. `arrowFate(i)` says what becomes of the i-th arrow key sent: 1 (seen once),
 * 0 (dropped) or 2 (seen twice). `typeFate(i, text)` gives what the field holds after the i-th typing
 * (with `append`, what the i-th typing adds at its end; BackSpace then takes characters back).
 */
function fakeWindow({ arrowFate = () => 1, typeFate = (_, text) => text, stuck = false, append = false } = {}) {
  const w = { offset: 0, arrows: 0, value: '', typings: 0, sends: [] }
  w.desktop = {
    x(command, args) {
      assert.equal(command, 'xdotool')
      w.sends.push(args.join(' '))
      if (args[0] === 'type') w.value = (append ? w.value : '') + typeFate(w.typings++, args.at(-1))
      if (args[0] !== 'key') return ''
      if (args.at(-1) === 'BackSpace') w.value = [...w.value].slice(0, -Number(args[args.indexOf('--repeat') + 1] ?? 1)).join('')
      for (const key of args.filter((a) => a === 'Left' || a === 'Right')) {
        const times = arrowFate(w.arrows++)
        if (!stuck) w.offset += (key === 'Right' ? 1 : -1) * times
      }
      return ''
    },
  }
  w.session = {
    async execute(fn) {
      return String(fn).includes('data-date') ? localDate(w.offset) : w.value
    },
  }
  return w
}

const quick = { restMs: 20 }

describe('stepping days by keys', () => {
  const cases = [
    { name: 'every key lands', count: 60, fate: () => 1, resent: 0 },
    { name: 'a dropped key is sent again', count: 60, fate: (i) => (i === 30 ? 0 : 1), resent: 1 },
    { name: 'several keys dropped from one run, going back', count: -40, fate: (i) => (i >= 3 && i < 7 ? 0 : 1), resent: 4 },
    { name: 'a key seen twice is taken back', count: 25, fate: (i) => (i === 10 ? 2 : 1), resent: 1 },
    { name: 'the resent key dropped too', count: 25, fate: (i) => (i === 5 || i === 25 ? 0 : 1), resent: 2 },
  ]
  for (const c of cases) {
    it(c.name, async () => {
      const w = fakeWindow({ arrowFate: c.fate })
      w.offset = 3
      const resent = await stepDaysByKeys(w.desktop, w.session, 3, c.count, quick)
      assert.equal(w.offset, 3 + c.count)
      assert.equal(resent, c.resent)
    })
  }

  it('sends the days in runs of 25 at most', async () => {
    const w = fakeWindow()
    await stepDaysByKeys(w.desktop, w.session, 0, 60, quick)
    assert.deepEqual(
      w.sends.map((s) => s.split(' ').filter((a) => a === 'Right').length),
      [25, 25, 10],
    )
  })

  it('gives up on a page that does not move, saying where it stands', async () => {
    const w = fakeWindow({ stuck: true })
    await assert.rejects(stepDaysByKeys(w.desktop, w.session, 0, 5, quick), new RegExp(`Right × 5 the page shows ${localDate(0)}, not ${localDate(5)}`))
    assert.equal(w.sends.length, 6)
  })

  it('counts days across a month and a leap day', () => {
    assert.equal(dayNumber('2028-03-01') - dayNumber('2028-02-28'), 2)
    assert.equal(dayNumber('2027-01-01') - dayNumber('2026-12-31'), 1)
  })
})

describe('typing over a field', () => {
  it('types again when the field did not get every letter', async () => {
    const w = fakeWindow({ typeFate: (i, text) => (i === 0 ? text.slice(1) : text) })
    assert.equal(await typeOver(w.desktop, w.session, 'number 1234', quick), 1)
    assert.equal(w.value, 'number 1234')
    assert.deepEqual(w.sends.filter((s) => s.includes('ctrl+a')).length, 2)
  })

  it('fails after four typings that all lose a letter', async () => {
    const w = fakeWindow({ typeFate: (_, text) => text.slice(0, -1) })
    await assert.rejects(typeOver(w.desktop, w.session, 'number 1234', quick), /typed "number 1234", the field holds "number 123"/)
    assert.equal(w.typings, 4)
  })
})

describe('typing at the end of a field', () => {
  it('keeps the text before and takes back a wrong attempt before typing again', async () => {
    const w = fakeWindow({ append: true, typeFate: (i, text) => (i === 0 ? text.slice(0, 3) + text.slice(4) : text) })
    w.value = '给银行打电话'
    assert.equal(await typeAtEnd(w.desktop, w.session, ' today', quick), 1)
    assert.equal(w.value, '给银行打电话 today')
    assert.equal(w.sends.filter((s) => s.endsWith('BackSpace')).length, 1)
  })

  it('fails when the text before it was changed', async () => {
    const w = fakeWindow({ append: true, typeFate: (i, text) => (i === 0 ? text.slice(1) : text) })
    w.value = 'abc'
    w.desktop.x = ((x) => (command, args) => {
      x(command, args)
      if (args[0] === 'type') w.value = 'xyz' + args.at(-1)
      return ''
    })(w.desktop.x)
    await assert.rejects(typeAtEnd(w.desktop, w.session, ' more', quick), /typed " more" after "abc", the field holds "xyz more"/)
  })
})

describe('a key sent until the page answers', () => {
  it('sends again only while the check fails', async () => {
    const w = fakeWindow()
    let opened = false
    const desktop = { x: (cmd, args) => (w.sends.push(args.join(' ')), (opened = w.sends.length >= 2), '') }
    await keyUntil(desktop, 'ctrl+k', () => opened, 'the palette', { timeout: 60 })
    assert.equal(w.sends.length, 2)
  })
})

describe('waiting for the page to settle', () => {
  it('reads past a failing read and answers the value once it holds still', async () => {
    const answers = [new Error('could not parse script result'), 'a', new Error('busy'), 'b', 'b', 'b']
    let i = 0
    const read = async () => {
      const a = answers[Math.min(i++, answers.length - 1)]
      if (a instanceof Error) throw a
      return a
    }
    assert.equal(await settleOn(read, 'c', { restMs: 40, interval: 10 }), 'b')
  })

  it('throws the failure when no read succeeds', async () => {
    const read = async () => {
      throw new Error('no session')
    }
    await assert.rejects(settleOn(read, 'a', { restMs: 20, timeout: 60, interval: 10 }), /no session/)
  })
})
