// calendar: what the rest of the page uses.
export { addDays, addMonths, civilFromDays, type Clock, dateOfDayNumber, type DateParts, dayNumber, daysBetween, daysFromCivil, daysInMonth, fixedClock, formatDate, inMonthGrid, isDate, isMonth, isTime, monthGrid, monthGridRange, monthOf, nowStamp, parseDate, parseStamp, sameDayInMonth, systemClock, timeToMinutes, todayOf, weekdayIndex, weekdayOrder, weekOffset, type WeekStart } from './dates'
export { dayHeaderLabel, dottedDate, localDate, longDateLabel, monthLabel, shortDateLabel, weekdayHeaders } from './labels'
