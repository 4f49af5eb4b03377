// Evaluated before any other script module of the page: the content security policy forbids eval,
// and zod would otherwise probe for it (a policy violation) when the first record schema is built.
import { config } from 'zod'

config({ jitless: true })
