import { act, createElement } from 'react'
import { createRoot } from 'react-dom/client'
import { describe, expect, it } from 'vitest'
import { CATALOG_KEYS, localeStore, localizeBatchLabel, t, translate, useT } from './index'
import { catalogs } from './catalogs'
import { createLocaleStore, initialLocale, normalizeLocale } from './locale'
import { isCatalogKey, placeholdersOf, translateWith } from './translate'
import { parseBatchLabel } from './labels'

// The key groups and their sizes the page's views rely on.
const GROUP_SIZES: Record<string, number> = {
  nav: 7, cal: 3, day: 3, group: 4, task: 10, edit: 11, time: 4, date: 3, pop: 1, act: 7, toast: 20, error: 9,
  footer: 2, note: 2, upcoming: 1, routines: 22, palette: 26, list: 4, activity: 22, connect: 25, settings: 38,
  about: 1, menu: 46, update: 13, support: 6, onboarding: 21,
}

describe('catalogs', () => {
  it('hold the same 311 keys in both languages, grouped as the views expect', () => {
    const en = Object.keys(catalogs.en)
    const zh = Object.keys(catalogs['zh-Hans'])
    expect(en).toHaveLength(311)
    expect(new Set(CATALOG_KEYS).size).toBe(311)
    expect([...zh].sort()).toEqual([...en].sort())
    const sizes: Record<string, number> = {}
    for (const key of en) {
      expect(key).toMatch(/^[a-z]+\.[A-Za-z]+(\.[A-Za-z]+)?$/)
      const group = key.split('.')[0]
      sizes[group] = (sizes[group] ?? 0) + 1
    }
    expect(sizes).toEqual(GROUP_SIZES)
  })

  it('use the same placeholders in both languages and no empty text', () => {
    for (const key of CATALOG_KEYS) {
      const en = catalogs.en[key]
      const zh = catalogs['zh-Hans'][key]
      expect(en.trim(), key).not.toBe('')
      expect(zh.trim(), key).not.toBe('')
      expect(placeholdersOf(zh).sort(), key).toEqual(placeholdersOf(en).sort())
      // Braces only ever appear as placeholders.
      expect(en.replace(/\{[A-Za-z0-9_]+\}/g, ''), key).not.toMatch(/[{}]/)
      expect(zh.replace(/\{[A-Za-z0-9_]+\}/g, ''), key).not.toMatch(/[{}]/)
    }
  })

  it('write apostrophes and ellipses as typographic characters', () => {
    for (const key of CATALOG_KEYS) {
      expect(catalogs.en[key], key).not.toMatch(/'|\.\.\./)
    }
    expect(catalogs.en['error.undoConflict']).toBe('Couldn\u2019t undo \u2014 changed since')
    expect(catalogs.en['note.saveFailed']).toBe('Couldn\u2019t save. Retrying\u2026')
  })

  it('wrap a title in the action labels as each language quotes it', () => {
    expect(translate('en', 'act.completed', { title: 'Buy milk' })).toBe('Completed "Buy milk"')
    expect(translate('zh-Hans', 'act.completed', { title: '买牛奶' })).toBe('完成「买牛奶」')
    expect(translate('zh-Hans', 'routines.actDeleted', { title: '晨跑' })).toBe('删除例行「晨跑」')
  })
})

describe('translate', () => {
  it.each([
    ['zh-Hans', 'toast.addedManyTo', { n: 2, date: '周三' }, '已将 2 项任务添加到 周三'],
    ['en', 'toast.undid', undefined, 'Undid: {label}'],
    ['en', 'list.open', { n: 0 }, '0 open'],
    ['en', 'toast.undid', { label: '' }, 'Undid: '],
    ['en', 'toast.undidAt', { label: 'Moved "a"' }, 'Undid: Moved "a" · now in {place}'],
    ['en', 'toast.undid', { label: undefined }, 'Undid: {label}'],
    ['en', 'activity.openAria', { title: '{date} {title}', date: 'x' }, 'Show {date} {title}'],
    ['zh-Hans', 'footer.done', { done: 3, total: 5 }, '已完成 3 / 5'],
  ] as const)('%s %s %j → %s', (locale, key, params, expected) => {
    expect(translate(locale, key, params)).toBe(expected)
  })

  it('falls back to English for a key the Chinese catalog lacks, then to the key', () => {
    const set = { en: { 'a.b': 'Hello {name}', 'a.c': 'Only English' }, 'zh-Hans': { 'a.b': '你好 {name}' } }
    expect(translateWith(set, 'zh-Hans', 'a.b', { name: '安' })).toBe('你好 安')
    expect(translateWith(set, 'zh-Hans', 'a.c')).toBe('Only English')
    expect(translateWith(set, 'zh-Hans', 'a.d')).toBe('a.d')
    expect(isCatalogKey('nav.today')).toBe(true)
    expect(isCatalogKey('nav.nothing')).toBe(false)
  })

  it('follows the language in use', () => {
    const before = localeStore.getState().locale
    localeStore.getState().setLocale('zh-Hans')
    expect(t('nav.today')).toBe('今天')
    expect(document.documentElement.lang).toBe('zh-Hans')
    localeStore.getState().setLocale('en')
    expect(t('nav.today')).toBe('Today')
    expect(document.documentElement.lang).toBe('en')
    localeStore.getState().setLocale(before)
  })

  it('re-renders views through useT when the language changes', async () => {
    ;(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true
    const before = localeStore.getState().locale
    localeStore.getState().setLocale('en')
    function Label() {
      const tr = useT()
      return createElement('span', null, tr('group.schedule'))
    }
    const host = document.createElement('div')
    const root = createRoot(host)
    await act(async () => root.render(createElement(Label)))
    expect(host.textContent).toBe('Schedule')
    await act(async () => localeStore.getState().setLocale('zh-Hans'))
    expect(host.textContent).toBe('日程')
    await act(async () => root.unmount())
    localeStore.getState().setLocale(before)
  })
})

describe('locale', () => {
  it.each([
    ['zh', 'zh-Hans'],
    ['zh-CN', 'zh-Hans'],
    ['zh-TW', 'zh-Hans'],
    ['zh_Hant', 'zh-Hans'],
    ['ZH-hk', 'zh-Hans'],
    ['zh.UTF-8', 'zh-Hans'],
    ['fr-FR', 'en'],
    ['zhx', 'en'],
    ['zh1', 'en'],
    ['en-US', 'en'],
    ['', 'en'],
    [undefined, 'en'],
    [null, 'en'],
  ])('normalizeLocale(%j) = %s', (tag, expected) => {
    expect(normalizeLocale(tag)).toBe(expected)
  })

  it('starts from the address, else the mirror, else the system', () => {
    expect(initialLocale(new URLSearchParams('lang=zh'), 'en')).toBe('zh-Hans')
    expect(initialLocale(new URLSearchParams('lang=en'), 'zh-Hans')).toBe('en')
    expect(initialLocale(new URLSearchParams(''), 'zh-Hans')).toBe('zh-Hans')
    expect(initialLocale(new URLSearchParams('lang='), 'zh-Hans')).toBe('en')
    expect(initialLocale(new URLSearchParams(''), 'system')).toBe(normalizeLocale(navigator.language))
  })

  it('sets the document language before the state', () => {
    const store = createLocaleStore('en')
    let langAtChange = ''
    store.subscribe(() => {
      langAtChange = document.documentElement.lang
    })
    store.getState().setLocale('zh-Hans')
    expect(langAtChange).toBe('zh-Hans')
  })
})

describe('batch labels', () => {
  it.each([
    ['Changes', 'Changes', '更改'],
    ['Added 1 task', 'Added 1 task', '添加了 1 个任务'],
    ['Added 2 tasks, updated 1 task', 'Added 2 tasks, updated 1 task', '添加了 2 个任务，修改了 1 个任务'],
    ['Reordered 3 tasks', 'Reordered 3 tasks', '调整了 3 个任务的顺序'],
    ['Wrote 1 note', 'Wrote 1 note', '写入了 1 篇笔记'],
    ['Deleted 1 routine, added 2 routines', 'Deleted 1 routine, added 2 routines', '删除了 1 项例行，添加了 2 项例行'],
    ['Updated 0 tasks, reordered 1 task', 'Updated 0 tasks, reordered 1 task', '修改了 0 个任务，调整了 1 个任务的顺序'],
  ])('%s', (label, en, zh) => {
    expect(localizeBatchLabel(label, 'en')).toBe(en)
    expect(localizeBatchLabel(label, 'zh-Hans')).toBe(zh)
  })

  it.each([
    'Planned Tuesday',
    'Added 1 tasks',
    'Added 2 task',
    'Added 2 tasks, Updated 1 task',
    'added 1 task',
    'Added 01 task',
    'Added 1 task,updated 1 task',
    'Added 1 task, ',
    'Moved 1 task',
    'Added 1 event',
    'Added  1 task',
    'Added 9007199254740992 tasks',
    'changes',
    '',
    'Completed "Buy milk"',
    '完成「买牛奶」',
  ])('leaves %j unchanged in both languages', (label) => {
    expect(parseBatchLabel(label)).toBeNull()
    expect(localizeBatchLabel(label, 'en')).toBe(label)
    expect(localizeBatchLabel(label, 'zh-Hans')).toBe(label)
  })

  it('accepts counts up to the largest safe integer', () => {
    expect(parseBatchLabel('Added 9007199254740991 tasks')).toEqual([
      { verb: 'added', count: 9007199254740991, noun: 'task' },
    ])
  })
})
