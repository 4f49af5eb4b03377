export * from './mirror'
export * from './motion'
