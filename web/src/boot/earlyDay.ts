// Asks the program for today's page as soon as the entry starts to run, before the rest of the
// page's modules are evaluated and before the first render: the day page then finds it answered.
import { findBridge } from '../backend/bridge'
import { createEarlyReplies } from '../backend/early'
import { commandArgs, commandName } from '../backend/commands'
import { systemClock, todayOf } from '../calendar/dates'

export const earlyReplies = createEarlyReplies(findBridge())

earlyReplies.ask(commandName('dayGet'), { args: commandArgs('dayGet', todayOf(systemClock)) })
