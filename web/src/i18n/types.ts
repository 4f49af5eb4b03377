/** The languages of the page. The setting value "system" is resolved before it becomes one. */
export type Locale = 'en' | 'zh-Hans'
