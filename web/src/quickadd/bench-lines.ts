// Lines used by the benchmark: typical quick-add lines and long lines shaped
// to catch any recogniser whose work grows faster than the line.
import { mulberry32 } from '../lib'

const LONG = 10_000

function repeat(unit: string, length = LONG): string {
  return unit.repeat(Math.ceil(length / unit.length)).slice(0, length)
}

function mixedLine(length: number): string {
  const words = (
    'call mom tomorrow 3pm 明天 下午3点 开会 every monday and thursday 7am 每周一三五 跑步 for 1h30m ' +
    '9.30 $9.30 3-5pm 每月1、15号 the 2nd of each month until 4pm 2小时 , . ; 「 」 😀 ＣＡＬＬ\u3000 mon wed fri'
  ).split(' ')
  const rand = mulberry32(42)
  let line = ''
  while (line.length < length) line += words[Math.floor(rand() * words.length)] + ' '
  return line.slice(0, length)
}

export const TYPICAL_LINES = [
  'call mom tomorrow 3pm',
  'meeting 10:00 for 1h30m',
  'gym every monday and thursday 7am',
  '明天下午3点开会',
  '每周一到周五 早上8点 晨会',
  'buy milk',
]

export const LONG_LINES: Record<string, string> = {
  'mixed phrases': mixedLine(LONG),
  'plain words': repeat('lorem ipsum dolor sit amet '),
  'Chinese text': repeat('我们今天讨论一下项目的进展和下一步的计划，'),
  'weekday list without plural': repeat('mon and '),
  'plural weekday list': repeat('mondays and ') + ' and mon',
  'month-day list without "of each month"': repeat('the 1st, '),
  'Chinese weekday list': '每周' + repeat('一、'),
  'Chinese month-day list without 号': '每月' + repeat('1、'),
  'times one after another': repeat('3:30 '),
  'ranges one after another': repeat('3-5pm 11-1pm '),
  'dot times and prices': repeat('9.30 $9.30 ¥9.30 '),
  'digits': repeat('1234567890'),
  'Chinese numerals': repeat('一二三四五六七八九十'),
  'blanks after a day part': 'tonight' + repeat(' ') + '8',
  'blanks inside a time': '3' + repeat(' ') + '点',
  'blanks around a range': '3' + repeat(' ') + '-' + repeat(' ') + '5pm',
  'day-part words': repeat('下午 晚上 早 '),
  'repeated 整': '3点' + repeat('整'),
  'repeated "every "': repeat('every '),
  'repeated "on "': repeat('on '),
  'dates one after another': repeat('tomorrow fri 4/1 +2w 明天 周三 '),
  'long number after "for"': 'meet for ' + repeat('9') + ' hours',
  'long number before 小时': '开会' + repeat('9') + '小时',
  'blanks between two words': 'x' + repeat(' \u3000\t') + 'y',
  'blanks after a weekday': 'mon' + repeat(' ') + 'x',
  'full-width text': repeat('ＣＡＬＬ　ＭＯＭ　３ＰＭ　明天　'),
}
